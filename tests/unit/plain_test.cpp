// Unit tests of the plain buffers and of what the core answers when memory
// runs out: an outcome of its own, never a crash or a wrong text.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plain.h"

namespace varnhold::plain {
namespace {

TEST(Buffer, FailedBufferStaysFailedAndHandsOutNothing) {
  Buffer b;
  b.append("kept");
  EXPECT_FALSE(b.reserve(npos));
  EXPECT_TRUE(b.failed());
  b.append(" and more");
  b.append('!');
  EXPECT_EQ(b.extend(1), nullptr);
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b.release(), nullptr);
}

TEST(Array, FailedArrayStaysFailed) {
  Array<int> a;
  a.push(1);
  EXPECT_FALSE(a.reserve(npos));
  EXPECT_TRUE(a.failed());
  a.push(2);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], 1);
}

TEST(Buffer, ReleaseEndsTheTextWithNul) {
  Buffer b;
  char* empty = b.release();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  std::free(empty);
  b.append("abc");
  char* text = b.release();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  std::free(text);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNHOLD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNHOLD_SANITIZED 1
#endif
#endif

#ifndef VARNHOLD_SANITIZED
// The address space in use now, from /proc; 0 where that cannot be read.
std::size_t address_space_in_use() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return read == 1 ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE))
                   : 0;
}
#endif

// A scan that needs more memory than the process may have: the answer is
// OutOfMemory, in a child process whose address space is capped a little
// above what it already uses.
TEST(ProcessToml, ExhaustedMemoryIsItsOwnOutcome) {
#ifdef VARNHOLD_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
  std::string manifest = "[features]\n";
  for (int i = 0; manifest.size() < (48u << 20); ++i) {
    manifest += "## Feature number " + std::to_string(i) + ".\nf" +
                std::to_string(i) + " = []\n";
  }
  const std::size_t in_use = address_space_in_use();
  if (in_use == 0) GTEST_SKIP() << "no /proc/self/statm";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit cap{in_use + (32u << 20), in_use + (32u << 20)};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    Buffer out;
    std::size_t line = 0;
    const Outcome outcome = process_toml(Text(manifest.data(), manifest.size()),
                                         nullptr, out, line);
    _exit(outcome == Outcome::OutOfMemory ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the scan crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another outcome; 3: no cap";
#endif
}

}  // namespace
}  // namespace varnhold::plain
