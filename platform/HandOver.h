#pragma once

// Qt hands posted events from thread to thread under locks of its own, which
// ThreadSanitizer cannot see in a Qt not built for it. The poster marks what
// it hands over, the receiver marks taking it, so the checker knows that the
// receiver sees everything written before the post.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace platform {

inline void handingOver([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(what);
#endif
}

inline void takingOver([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(what);
#endif
}

}  // namespace platform
