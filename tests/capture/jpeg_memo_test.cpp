/*
 * Checks that simultaneous requests for one capture cost a single JPEG encode, and that only the
 * newest successful result is kept. The tests hand the memo encoders that count their runs, so
 * reuse shows in the counter as well as in the bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "capture/jpeg_memo.h"

using tl::capture::JpegMemo;
using Bytes = std::vector<uint8_t>;

namespace {

// The returned encoders point back at this object to count, so it must outlive them.
struct CountingEncoder {
  std::atomic<int> calls{0};
  JpegMemo::Encode returning(Bytes bytes) {
    return [this, bytes]() -> tl::Result<Bytes> {
      ++calls;
      return bytes;
    };
  }
};

}  // namespace

TEST(JpegMemo, TwoCallersForOneCaptureShareOneEncode) {
  JpegMemo memo;
  std::atomic<int> calls{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  auto slow = [&]() -> tl::Result<Bytes> {
    ++calls;
    released.wait();
    return Bytes{1, 2, 3};
  };
  auto first = std::async(std::launch::async, [&] { return memo.get(7, slow); });
  while (calls.load() == 0) std::this_thread::yield();  // the first caller is encoding
  // This call may arrive during the first encode or after it, as the release follows at once; one
  // encode is right either way.
  auto second = std::async(std::launch::async, [&] { return memo.get(7, slow); });
  release.set_value();
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*a, (Bytes{1, 2, 3}));
  EXPECT_EQ(*b, (Bytes{1, 2, 3}));
  EXPECT_EQ(calls.load(), 1);
}

TEST(JpegMemo, KeepsOnlySuccessesOfTheLatestCapture) {
  JpegMemo memo;
  CountingEncoder enc;
  int failures = 0;
  auto failing = [&]() -> tl::Result<Bytes> {
    ++failures;
    return tl::err("JPEG-Kodierung fehlgeschlagen: kaputt");
  };

  auto failed = memo.get(1, failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "JPEG-Kodierung fehlgeschlagen: kaputt");
  ASSERT_TRUE(memo.get(1, enc.returning({1})).ok());  // a failure is not kept: encoded again
  EXPECT_EQ(*memo.get(1, failing), Bytes{1});          // now kept
  EXPECT_EQ(failures, 1);

  EXPECT_EQ(*memo.get(2, enc.returning({2})), Bytes{2});  // a newer capture replaces it
  EXPECT_EQ(*memo.get(1, enc.returning({9})), Bytes{9});  // an older one is encoded, not kept
  EXPECT_EQ(*memo.get(2, enc.returning({0})), Bytes{2});
  // The three runs returned 1, 2 and 9; the encoder for 0 was never called.
  EXPECT_EQ(enc.calls.load(), 3);
}
