#pragma once

// The player's side of the boxes that offer to try again, for the fakes
// that stand in for those boxes.
#include <functional>
#include <vector>

namespace kestrova::testing {

struct ScriptedRetryAnswers {
    /// The player's answers, in order; "Cancelar" once they run out.
    std::vector<bool> retryAnswers;
    /// Runs while such a box is open, before it is answered.
    std::function<void()> onAskRetry;

    /// What the player answers to the next box.
    bool nextRetryAnswer()
    {
        if (onAskRetry)
            onAskRetry();
        if (retryAnswers.empty())
            return false;
        const bool answer = retryAnswers.front();
        retryAnswers.erase(retryAnswers.begin());
        return answer;
    }
};

} // namespace kestrova::testing
