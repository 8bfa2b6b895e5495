// SkinForm: skinrunner's skinned window; ApplySkinRegion shows a picture as the window, cut to its shape.
#pragma once

#include <QLabel>
#include <QWidget>

/// skinrunner's skinned windows.
namespace kestrova::SkinForm {

/// Makes `window` show the picture of `holder` as its background, at the
/// picture's size, cut to the picture's pixels that are not `keyColour`, and
/// shows it; the holder's picture is cleared on the way. A `keyColour` below 1
/// (read as a signed 32-bit number) is replaced by the colour of the
/// picture's top-left pixel, which the caller's variable then holds.
/// Sizes are pixels. Returns false, having changed nothing, when the window
/// or the holder is missing.
bool ApplySkinRegion(QWidget* window, QLabel* holder, quint32& keyColour);

} // namespace kestrova::SkinForm
