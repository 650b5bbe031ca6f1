// SETUP.exe's own unwind-table lookup and exception record
// (app/UnwindTables.cpp), linked into this program in place of the
// library's: exceptions cross frames with cleanups, are rethrown from their
// handlers, nest, and are counted while they are in flight.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace {

// Records its destruction in `log`, so that a test sees which frames were
// cleaned up and in which order.
struct TCleanup {
    std::string& log;
    char mark;
    ~TCleanup() { log += mark; }
};

[[gnu::noinline]] void ThrowFrom(std::string& log, int depth)
{
    TCleanup cleanup{log, static_cast<char>('0' + depth)};
    if (depth == 0) throw std::runtime_error("innermost");
    ThrowFrom(log, depth - 1);
}

TEST(Unwinding, CleansUpEveryFrameInnermostFirst)
{
    std::string log;
    try {
        ThrowFrom(log, 5);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "innermost");
    }
    EXPECT_EQ(log, "012345");
}

TEST(Unwinding, RethrowsAndNestsInsideAHandler)
{
    std::string log;
    try {
        try {
            ThrowFrom(log, 2);
        } catch (const std::exception&) {
            // A second exception thrown and caught while the first is
            // being handled, then the first passed on.
            try {
                throw 42;
            } catch (int value) {
                EXPECT_EQ(value, 42);
            }
            throw;
        }
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "innermost");
        EXPECT_NE(std::current_exception(), nullptr);
    }
    EXPECT_EQ(std::current_exception(), nullptr);
    EXPECT_EQ(log, "012");
}

TEST(Unwinding, CountsTheExceptionsInFlight)
{
    struct TCounter {
        int& seen;
        ~TCounter() { seen = std::uncaught_exceptions(); }
    };
    int seen = -1;
    try {
        TCounter counter{seen};
        throw std::logic_error("in flight");
    } catch (const std::logic_error&) {
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    EXPECT_EQ(seen, 1);
}

TEST(Unwinding, KeepsAnExceptionForLater)
{
    std::exception_ptr kept;
    try {
        std::string log;
        ThrowFrom(log, 3);
    } catch (...) {
        kept = std::current_exception();
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_THROW(std::rethrow_exception(kept), std::runtime_error);
}

}  // namespace
