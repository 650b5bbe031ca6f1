// SETUP.exe's own throw helpers and terminate handler (app/CxxRuntime.cpp),
// linked into this program in place of the library's: a misuse of a
// container still raises a std::exception with the library's text, numbers
// filled in, and a terminate still names the exception's text.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <functional>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

// GoogleTest calls the two throw helpers that SETUP.exe has no use for and
// app/CxxRuntime.cpp leaves out; without them here the library's member
// holding all the helpers would clash with the ones under test.
namespace std {
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
}  // namespace std

namespace {

struct MisuseCase {
    const char* name;
    std::function<void()> misuse;
    const char* text;
};

class LibraryErrorTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(LibraryErrorTest, IsAStdExceptionWithTheLibrarysText)
{
    try {
        GetParam().misuse();
        FAIL() << "nothing thrown";
    } catch (const std::bad_alloc&) {
        FAIL() << "a misuse is not out of memory";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), GetParam().text);
    }
}

const std::string kAbc = "abc";
const std::vector<int> kEmpty;

INSTANTIATE_TEST_SUITE_P(
    Misuses, LibraryErrorTest,
    testing::Values(
        MisuseCase{"substr", [] { (void)kAbc.substr(5); },
                   "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        MisuseCase{"at", [] { (void)kEmpty.at(1); },
                   "vector::_M_range_check: __n (which is 1) >= this->size() (which is 0)"},
        MisuseCase{"string_at", [] { (void)kAbc.at(4294967295u); },
                   "basic_string::at: __n (which is 4294967295) >= this->size() (which is 3)"},
        MisuseCase{"reserve", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); },
                   "vector::reserve"}),
    [](const testing::TestParamInfo<MisuseCase>& misuse) { return std::string(misuse.param.name); });

TEST(OutOfMemory, StaysBadAlloc)
{
    // More than an allocator of int can count: bad_alloc, and for more
    // bytes than the address space its bad_array_new_length.
    EXPECT_THROW((void)std::allocator<int>().allocate(0x30000000), std::bad_alloc);
    EXPECT_THROW((void)std::allocator<int>().allocate(0x40000000), std::bad_array_new_length);
}

TEST(TerminateDeathTest, WritesTheActiveExceptionsText)
{
    EXPECT_DEATH(
        {
            try {
                throw std::runtime_error("the message itself");
            } catch (...) {
                std::terminate();
            }
        },
        "terminate called after throwing an exception\n  what\\(\\):  the message itself");
    EXPECT_DEATH(std::terminate(), "terminate called without an active exception");
}

}  // namespace
