// How an output file takes its name (tools/common/Platform.h, the POSIX
// side): a file that appears under the name while the output is written is
// never replaced without force, and is replaced with it; on both ways of
// writing: an unnamed file, and the named temporary of file systems without
// unnamed files (YBPACK_NO_TMPFILE takes that way here).
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform.h"
#include "ToolFailure.h"

namespace {

// A folder of its own for each case, removed with what is left in it.
class TFolder {
public:
    TFolder()
    {
        std::string pattern = testing::TempDir() + "yb-platform-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
    }
    ~TFolder()
    {
        for (const std::string& name : Names()) ::unlink((path_ + name).c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Case {
    const char* name;
    bool named;        // YBPACK_NO_TMPFILE: the named temporary
    bool force;
    bool appears;      // another file takes the name while the output is written
    const char* kept;  // what the name holds afterwards
    const char* fault; // a part of Commit's fault, or nullptr when it succeeds
};

const Case kCases[] = {
    {"unnamed, the name free", false, false, false, "ours", nullptr},
    {"unnamed, the name taken meanwhile", false, false, true, "theirs", "already exists"},
    {"unnamed, taken meanwhile, force", false, true, true, "ours", nullptr},
    {"named, the name free", true, false, false, "ours", nullptr},
    {"named, the name taken meanwhile", true, false, true, "theirs", "already exists"},
    {"named, taken meanwhile, force", true, true, true, "ours", nullptr},
};

TEST(OutputFile, ANameTakenWhileWritingIsReplacedOnlyWithForce)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        const std::string path = folder.Path() + "out";
        if (c.named)
            ::setenv("YBPACK_NO_TMPFILE", "1", 1);
        else
            ::unsetenv("YBPACK_NO_TMPFILE");
        {
            OutputFile output(path, c.force, nullptr);
            const std::string ours = "ours";
            WriteAll(output.Handle(), reinterpret_cast<const std::uint8_t*>(ours.data()), ours.size());
            // While it is written: a hidden temporary on the named way, nothing on the other.
            const std::vector<std::string> seen = folder.Names();
            if (c.named) {
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_TRUE(IsTemporaryName(seen[0])) << seen[0];
            } else if (!seen.empty()) {
                // A file system without unnamed files: this row is the named way again.
                std::cout << c.name << ": " << folder.Path() << " has no unnamed files, " << seen[0] << "\n";
                continue;
            }
            if (c.appears) Write(path, "theirs");
            if (c.fault == nullptr) {
                output.Commit();
            } else {
                try {
                    output.Commit();
                    ADD_FAILURE() << "the output replaced the file that took its name";
                } catch (const Exception& e) {
                    EXPECT_NE(e.Message().find(c.fault), std::string::npos) << e.Message();
                }
            }
        }
        EXPECT_EQ(Contents(path), c.kept);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"}) << "a temporary was left behind";
    }
    ::unsetenv("YBPACK_NO_TMPFILE");
}

}  // namespace
