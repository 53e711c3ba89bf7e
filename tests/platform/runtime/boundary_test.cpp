// The boundary between image code and the runtime: image code has no way to
// unwind a C++ exception, so none may leave an entry of the runtime. A failed
// allocation anywhere ends in the runtime's own out-of-memory line, any other
// exception in the runtime's message; both with exit code 3, never a signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/runtime/program.h"
#include "tests/platform/runtime/bound_image.h"

namespace {

using ::testing::ExitedWithCode;

// An allocation beyond the address space inside an entry: a `new` that
// fails (the new-handler's case), and a throw of bad_alloc. (Under the
// address sanitizer its own allocator ends such a request itself.)
#if !defined(__SANITIZE_ADDRESS__)
void allocate_too_much_with_new() {
    picx_test::BoundProgram bound;
    rtlib::guarded("TestEntry", [] {
        // (An allocation function called by name, which the compiler may not
        // leave out as it may a new-expression's.)
        volatile size_t too_much = SIZE_MAX - 65536;
        void* p = ::operator new(too_much);
        ::operator delete(p);
    });
}
#endif

TEST(Boundary, MemoryThatRunsOutEndsInTheRuntimesLine) {
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EXIT(allocate_too_much_with_new(), ExitedWithCode(rtlib::kExitRuntimeError), "rtlib: out of memory");
#endif
    EXPECT_EXIT(rtlib::guarded("TestEntry", [] { throw std::bad_alloc(); }), ExitedWithCode(rtlib::kExitRuntimeError),
                "rtlib: out of memory");
}

TEST(Boundary, AnyOtherExceptionEndsInTheRuntimesMessage) {
    EXPECT_EXIT(rtlib::guarded("TestEntry", [] { return std::vector<int>().at(3); }),
                ExitedWithCode(rtlib::kExitRuntimeError), "rtlib: TestEntry: an internal error: ");
    EXPECT_EXIT(rtlib::guarded("TestEntry", [] { throw 42; }), ExitedWithCode(rtlib::kExitRuntimeError),
                "rtlib: TestEntry: an internal error");
}

TEST(Boundary, WorkThatEndsWellGivesItsResult) { EXPECT_EQ(rtlib::guarded("TestEntry", [] { return 7; }), 7); }

}  // namespace
