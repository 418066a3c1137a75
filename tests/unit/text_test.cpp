// Unit tests of the core's own views, strings and arrays, the Unicode
// trimming and UTF-8 writing, and the one out-of-memory handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "containers.h"
#include "texts.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

TEST(Text, ViewsAndSearches) {
  const Text empty(nullptr, 0);
  ASSERT_NE(empty.data, nullptr);  // an empty view still has an address
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.find('a'), npos);
  EXPECT_EQ(empty.rfind('a'), npos);
  EXPECT_EQ(empty.find(Text("a")), npos);
  EXPECT_EQ(empty.find(Text()), 0u);

  const Text t = "a=b=c";
  EXPECT_EQ(t.find('='), 1u);
  EXPECT_EQ(t.rfind('='), 3u);
  EXPECT_EQ(t.find('x'), npos);
  EXPECT_EQ(t.find(Text("b=c")), 2u);
  EXPECT_EQ(t.find(Text("c=")), npos);
  EXPECT_EQ(t.find(Text("a=b=c=")), npos);
  EXPECT_EQ(S(t.sub(2)), "b=c");
  EXPECT_EQ(S(t.sub(2, 1)), "b");
  EXPECT_EQ(S(t.sub(4, 100)), "c");
  EXPECT_EQ(S(t.sub(5)), "");
  EXPECT_TRUE(t.starts_with("a="));
  EXPECT_FALSE(t.starts_with("a=b=c=d"));
  EXPECT_TRUE(t.ends_with("=c"));
  EXPECT_FALSE(t.ends_with("b"));
  EXPECT_TRUE(t == Text("a=b=c"));
  EXPECT_TRUE(t != Text("a=b=d"));
  EXPECT_TRUE(t != Text("a=b="));
  // Bytes past a NUL are compared and searched too.
  const std::string nul("a\0b", 3);
  EXPECT_EQ(T(nul).find('b'), 2u);
  EXPECT_TRUE(T(nul) != Text("a"));
}

TEST(String, AppendsReleasesAndMoves) {
  String s;
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(S(s), "");
  s.append("abc");
  s.append('d');
  s.append(Text());
  const std::string long_text(1000, 'x');
  s.append(T(long_text));
  EXPECT_EQ(S(s), "abcd" + long_text);

  String moved(static_cast<String&&>(s));
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(S(moved), "abcd" + long_text);
  String assigned;
  assigned.append("old");
  assigned = static_cast<String&&>(moved);
  EXPECT_EQ(S(assigned), "abcd" + long_text);
  EXPECT_EQ(moved.size(), 0u);

  char* out = assigned.release();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), "abcd" + long_text);
  std::free(out);
  EXPECT_EQ(assigned.size(), 0u);
  assigned.append("again");  // usable after the release
  EXPECT_EQ(S(assigned), "again");
  assigned.clear();
  EXPECT_EQ(S(assigned), "");
}

// A cut that starts past the end is empty, never a view beyond the bytes.
TEST(Text, SubPastTheEndIsEmpty) {
  const Text t = "abc";
  EXPECT_TRUE(t.sub(3).empty());
  EXPECT_TRUE(t.sub(4).empty());
  EXPECT_TRUE(t.sub(npos, 2).empty());
  EXPECT_EQ(S(t.sub(1, npos)), "bc");
}

// Appending a view of the string's own bytes works across the growth that
// moves them (AddressSanitizer sees a read of the freed block otherwise).
TEST(String, AppendOfItsOwnBytes) {
  String s;
  s.append("0123456789");
  std::string expected = "0123456789";
  for (int i = 0; i < 12; ++i) {
    s.append(s.text());
    expected += expected;
    s.append(s.text().sub(s.size() - 3));
    expected += expected.substr(expected.size() - 3);
  }
  EXPECT_EQ(S(s), expected);
}

TEST(String, ReleaseOfAnEmptyStringIsAnEmptyText) {
  String s;
  char* out = s.release();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], '\0');
  std::free(out);
}

TEST(Vec, GrowsAndShrinks) {
  Vec<std::size_t> v;
  for (std::size_t i = 0; i < 1000; ++i) v.push(i * 3);
  ASSERT_EQ(v.size(), 1000u);
  bool all = true;
  for (std::size_t i = 0; i < v.size(); ++i) all = all && v[i] == i * 3;
  EXPECT_TRUE(all);
  v.truncate(10);
  EXPECT_EQ(v.size(), 10u);
  v.truncate(20);  // never grows
  EXPECT_EQ(v.size(), 10u);
  Vec<std::size_t> moved(static_cast<Vec<std::size_t>&&>(v));
  EXPECT_EQ(v.size(), 0u);
  ASSERT_EQ(moved.size(), 10u);
  EXPECT_EQ(moved[9], 27u);
}

// An item of the vector itself, pushed when the vector is full, is read
// before the growth frees its block (AddressSanitizer sees a read of the
// freed block otherwise).
TEST(Vec, PushOfItsOwnItemWhenFull) {
  struct Wide {
    std::size_t a, b, c;
  };
  Vec<Wide> v;
  v.push(Wide{1, 2, 3});
  for (std::size_t n = 1; n < 300; ++n) {
    v.push(v[n - 1]);
    v[n].a = n + 1;
    v.push(v[0]);
    v.truncate(n + 1);
  }
  bool all = true;
  for (std::size_t i = 0; i < v.size(); ++i) {
    all = all && v[i].a == i + 1 && v[i].b == 2 && v[i].c == 3;
  }
  EXPECT_TRUE(all);
  EXPECT_EQ(v.size(), 300u);
}

// Zero bytes free the block and answer the empty block, null, which free
// and reallocate take (LeakSanitizer sees a block left behind).
TEST(Reallocate, ToZeroBytesFreesTheBlock) {
  void* block = reallocate(nullptr, 64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 'x', 64);
  block = reallocate(block, 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(reallocate(nullptr, 0), nullptr);
  block = reallocate(block, 1);  // the empty block grows again
  ASSERT_NE(block, nullptr);
  static_cast<char*>(block)[0] = 'y';
  std::free(block);
}

// Every White_Space character, and characters that look like blanks but
// are none.
TEST(Trim, UnicodeWhiteSpace) {
  const char* const spaces[] = {"\t",           "\n",           "\x0B",
                                "\x0C",         "\r",           " ",
                                "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                "\xE3\x80\x80"};
  for (const char* space : spaces) {
    SCOPED_TRACE(testing::PrintToString(std::string(space)));
    const std::string text =
        std::string(space) + space + "a" + space + "b" + space + space;
    EXPECT_EQ(S(trim(T(text))), "a" + std::string(space) + "b");
    EXPECT_EQ(S(trim_start(T(text))),
              "a" + std::string(space) + "b" + space + space);
    EXPECT_EQ(S(trim_end(T(text))),
              std::string(space) + space + "a" + space + "b");
  }
  const char* const others[] = {
      "\xE2\x80\x8B",  // zero width space
      "\xEF\xBB\xBF",  // zero width no-break space (byte-order mark)
      "\xE1\xA0\x8E",  // Mongolian vowel separator
      "\x1C",         "\x1D", "\x1E", "\x1F",  // separators without White_Space
      "\x00",                                  // NUL
      "\xC2",                                  // a cut sequence
      "\x85",                                  // a lone continuation byte
  };
  for (const char* other : others) {
    const std::string o = *other ? other : std::string(1, '\0');
    SCOPED_TRACE(testing::PrintToString(o));
    const std::string text = o + "a" + o;
    EXPECT_EQ(S(trim(T(text))), text);
  }
  EXPECT_EQ(S(trim(T(" \t\xE3\x80\x80 "))), "");
  EXPECT_EQ(S(trim(Text())), "");
}

TEST(ReallocateDeathTest, ExhaustedMemoryEndsTheProcess) {
  const char byte = 'x';
  const Text huge(&byte, static_cast<std::size_t>(PTRDIFF_MAX));
  EXPECT_DEATH(
      {
        String s;
        s.append(huge);
      },
      "memory allocation of [0-9]+ bytes failed|Sanitizer");
}

}  // namespace
}  // namespace varnhold
