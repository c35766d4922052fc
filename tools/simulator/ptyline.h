#pragma once

// The serial line: a pseudo-terminal created by the simulator, reached by clients through a
// stable symlink to its slave side.

#include <string>

namespace devsim {

class PtyLine
{
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Creates the pseudo-terminal and the link (replacing a stale symlink, never a file).
    bool open(const std::string& linkPath, std::string& error);
    // Hands the master descriptor over (the Link closes it); -1 after that.
    int takeMaster();
    const std::string& slavePath() const { return slave; }
    const std::string& linkPath() const { return link; }

private:
    int master = -1;
    std::string slave;
    std::string link;
};

} // namespace devsim
