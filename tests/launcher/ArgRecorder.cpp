// Stands in for the game client: writes its working folder and its arguments,
// one a line, to "recorded.txt" in the folder it was started in.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    std::ofstream out("recorded.txt.part", std::ios::binary);
    out << std::filesystem::current_path().string() << "\n";
    for (int i = 1; i < argc; ++i)
        out << argv[i] << "\n";
    out.close();
    std::filesystem::rename("recorded.txt.part", "recorded.txt");
    return 0;
}
