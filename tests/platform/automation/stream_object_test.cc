// The "Adodb.Stream" object: bytes written in binary mode and read back as text in a charset, in
// the order the system drives it, with the states in which its members refuse to work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"

namespace vantorel::platform {
namespace {

AutomationValue Bytes(std::string_view bytes) {
  return AutomationValue::ByteArray(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

AutomationValue Name(const char* name) {
  return AutomationValue::Wide({name, name + std::strlen(name)});
}

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    stream_ = AutomationObject::Create("Adodb.Stream");
    ASSERT_FALSE(stream_.Empty());
  }

  // Whether a method call succeeded; the holder's Call gives the same empty value either way.
  bool Succeeds(std::string_view method, std::initializer_list<AutomationValue> args = {}) {
    const std::span<const AutomationValue> span(args.begin(), args.size());
    return stream_.Dispatch()->Invoke(method, InvokeKind::kGet, span).has_value();
  }
  bool Set(std::string_view property, std::int32_t value) {
    return stream_.SetProperty(property, AutomationValue::Integer(value));
  }
  bool Readable(std::string_view property) {
    return stream_.Dispatch()->Invoke(property, InvokeKind::kGet, {}).has_value();
  }

  // Opens the stream in binary mode with `bytes` written and the position back at 0.
  void OpenWith(std::string_view bytes) {
    ASSERT_TRUE(Set("Type", 1));
    ASSERT_TRUE(Set("Mode", 3));
    ASSERT_TRUE(Succeeds("Open"));
    ASSERT_TRUE(Succeeds("Write", {Bytes(bytes)}));
    ASSERT_TRUE(Set("Position", 0));
  }

  std::u16string ReadAllAs(const char* charset) {
    EXPECT_TRUE(Set("Type", 2));
    EXPECT_TRUE(stream_.SetProperty("Charset", Name(charset)));
    return stream_.Call("ReadText").AsWide();
  }

  ScopedApartment apartment_;
  AutomationObject stream_;
};

struct DecodeCase {
  const char* label;
  std::string bytes;
  const char* charset;
  bool charsetKnown;
  std::u16string text;
};

// The sequence of the page decoder and of the UTF-16 reader, step by step, over many charsets.
TEST_F(StreamTest, DecodesInTheSystemsSequence) {
  using namespace std::string_literals;
  const DecodeCase cases[] = {
      {"unicode", "A\0-N"s, "unicode", true, u"A\u4E2D"},
      {"unicode with its byte-order mark", "\xFF\xFE\x41\0-N"s, "unicode", true, u"A\u4E2D"},
      {"unicode, name in capitals", "A\0B\0"s, "UNICODE", true, u"AB"},
      {"unicode with an odd last byte", "A\0-NB"s, "unicode", true, u"A\u4E2D"},
      {"unicode, only the mark", "\xFF\xFE", "unicode", true, u""},
      {"unicode, mark kept when not first", "A\0\xFF\xFE"s, "unicode", true, u"A\uFEFF"},
      {"unicode, one byte", "A", "unicode", true, u""},
      {"unicode, unpaired surrogate", "\x00\xD8\x41\0"s, "unicode", true, u"\uFFFDA"},
      {"unicode, surrogate pair", "\x3D\xD8\x00\xDE"s, "unicode", true, u"\U0001F600"},
      {"utf-8", "\xE4\xB8\xAD\xE6\x96\x87\x61\x62", "utf-8", true, u"\u4E2D\u6587ab"},
      {"utf-8, other spelling", "\xE4\xB8\xAD", "UTF8", true, u"\u4E2D"},
      {"utf-8 with its byte-order mark", "\xEF\xBB\xBF\x61", "Utf-8", true, u"a"},
      {"utf-8, invalid and cut-off sequences", "a\xFF\x62\xE4\xB8", "utf-8", true,
       u"a\uFFFDb\uFFFD"},
      {"utf-8, NUL bytes kept", "a\0b"s, "utf-8", true, u"a\0b"s},
      {"big5", "\xA4\xA4\xA4\xE5", "big5", true, u"\u4E2D\u6587"},
      {"gbk", "\xD6\xD0\xCE\xC4", "gbk", true, u"\u4E2D\u6587"},
      {"GBK in capitals", "\xD6\xD0\x80", "GBK", true, u"\u4E2D\u20AC"},
      // Pages labelled GB2312 hold GBK characters (0x8140 is outside GB2312).
      {"gb2312", "\xD6\xD0\x81\x40", "gb2312", true, u"\u4E2D\u4E02"},
      // Latin-1 pages hold the quotes of windows-1252.
      {"iso-8859-1", "A\xE9\x93\x94", "iso-8859-1", true, u"A\u00E9\u201C\u201D"},
      {"windows-1252", "\x80", "windows-1252", true, u"\u20AC"},
      {"shift_jis, a byte it cannot decode", "\x82\xA0\x80", "shift_jis", true, u"\u3042\uFFFD"},
      {"euc-kr, with a code page 949 syllable", "\xB0\xA1\x81\x41", "euc-kr", true,
       u"\uAC00\uAC02"},
      {"unknown name keeps unicode", "A\0B\0"s, "x-no-such-charset", false, u"AB"},
      {"empty name keeps unicode", "A\0B\0"s, "", false, u"AB"},
      {"converter options are not a name", "A\0B\0"s, "utf-8,version=1", false, u"AB"},
      {"a path is not a name", "A\0B\0"s, "../utf-8", false, u"AB"},
      {"no bytes", "", "utf-8", true, u""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    AutomationObject stream = AutomationObject::Create("Adodb.Stream");
    ASSERT_FALSE(stream.Empty());
    const AutomationValue bytes = Bytes(c.bytes);
    EXPECT_TRUE(stream.SetProperty("Type", AutomationValue::Integer(1)));
    EXPECT_TRUE(stream.SetProperty("Mode", AutomationValue::Integer(3)));
    stream.Call("Open");
    stream.Call("Write", {bytes});
    EXPECT_TRUE(stream.SetProperty("Position", AutomationValue::Integer(0)));
    EXPECT_TRUE(stream.SetProperty("Type", AutomationValue::Integer(2)));
    EXPECT_EQ(stream.SetProperty("Charset", Name(c.charset)), c.charsetKnown);
    const AutomationValue text = stream.Call("ReadText");
    EXPECT_EQ(text.GetKind(), AutomationValue::Kind::kText);
    EXPECT_EQ(text.AsWide(), c.text);
    EXPECT_EQ(stream.GetProperty("Position").AsNumber(), static_cast<double>(c.bytes.size()));
    EXPECT_EQ(stream.GetProperty("Charset").AsAnsi(), c.charsetKnown ? c.charset : "unicode");
    stream.Call("Close");
    stream.Release();
  }
}

TEST_F(StreamTest, RefusedCharsetLeavesTheCurrentOneInForce) {
  using namespace std::string_literals;
  OpenWith("\xE4\xB8\xAD");
  ASSERT_TRUE(Set("Type", 2));
  ASSERT_TRUE(stream_.SetProperty("Charset", Name("utf-8")));
  EXPECT_FALSE(stream_.SetProperty("Charset", Name("x-no-such-charset")));
  EXPECT_FALSE(stream_.SetProperty("Charset", AutomationValue::Integer(65001)));
  EXPECT_FALSE(stream_.SetProperty("Charset", AutomationValue::Wide(u"utf\u20138")));
  EXPECT_FALSE(stream_.SetProperty("Charset", AutomationValue::Wide(u"gbk\0x"s)));
  EXPECT_EQ(stream_.GetProperty("Charset").AsAnsi(), "utf-8");
  EXPECT_EQ(stream_.Call("ReadText").AsWide(), u"\u4E2D");
}

TEST_F(StreamTest, WritesOnlyInBinaryModeAndReadsTextOnlyInTextMode) {
  EXPECT_EQ(stream_.GetProperty("Type").AsNumber(), 2);  // a new stream is a text stream
  ASSERT_TRUE(Succeeds("Open"));
  EXPECT_FALSE(Succeeds("Write", {Bytes("A\0")}));
  EXPECT_EQ(stream_.GetProperty("Size").AsNumber(), 0);

  ASSERT_TRUE(Set("Type", 1));
  ASSERT_TRUE(Succeeds("Write", {Bytes(std::string("A\0B\0", 4))}));
  EXPECT_FALSE(Succeeds("ReadText"));
  EXPECT_FALSE(Succeeds("Write", {AutomationValue::Ansi("text is not bytes")}));
  EXPECT_FALSE(Succeeds("Write"));
  EXPECT_EQ(stream_.GetProperty("Size").AsNumber(), 4);
}

TEST_F(StreamTest, ChangesTypeOnlyAtTheStartOfAnOpenStream) {
  ASSERT_TRUE(Set("Type", 1));
  ASSERT_TRUE(Succeeds("Open"));
  ASSERT_TRUE(Succeeds("Write", {Bytes(std::string("A\0B\0", 4))}));
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 4);
  EXPECT_FALSE(Set("Type", 2));
  EXPECT_EQ(stream_.GetProperty("Type").AsNumber(), 1);
  ASSERT_TRUE(Set("Position", 2));
  EXPECT_FALSE(Set("Type", 2));
  ASSERT_TRUE(Set("Position", 0));
  EXPECT_TRUE(Set("Type", 2));
  EXPECT_FALSE(Set("Type", 3));
  EXPECT_FALSE(Set("Type", 0));
  EXPECT_EQ(stream_.GetProperty("Type").AsNumber(), 2);
  EXPECT_EQ(stream_.Call("ReadText").AsWide(), u"AB");
}

TEST_F(StreamTest, ClosedStreamRefusesEverythingButSettingsAndOpen) {
  EXPECT_FALSE(Succeeds("ReadText"));  // never opened
  EXPECT_FALSE(Succeeds("Close"));
  OpenWith(std::string("A\0B\0", 4));
  EXPECT_FALSE(Succeeds("Open")) << "an open stream cannot be opened again";
  EXPECT_FALSE(Set("Mode", 1)) << "the mode is fixed while the stream is open";
  ASSERT_TRUE(Succeeds("Close"));

  EXPECT_FALSE(Succeeds("Close"));
  EXPECT_FALSE(Succeeds("Write", {Bytes("C")}));
  EXPECT_FALSE(Succeeds("ReadText"));
  EXPECT_FALSE(Set("Position", 0));
  EXPECT_FALSE(Readable("Position"));
  EXPECT_FALSE(Readable("Size"));
  EXPECT_TRUE(Set("Type", 2));
  EXPECT_TRUE(stream_.SetProperty("Charset", Name("utf-8")));

  // Opening again gives an empty stream: Close dropped the bytes.
  ASSERT_TRUE(Succeeds("Open"));
  EXPECT_EQ(stream_.GetProperty("Size").AsNumber(), 0);
  EXPECT_EQ(stream_.Call("ReadText").AsWide(), u"");
}

TEST_F(StreamTest, WritesOverTheBytesAtThePositionAndExtendsPastTheEnd) {
  OpenWith(std::string("A\0B\0C\0", 6));
  ASSERT_TRUE(Set("Position", 2));
  ASSERT_TRUE(Succeeds("Write", {Bytes(std::string("X\0Y\0Z\0", 6))}));
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 8);
  EXPECT_EQ(stream_.GetProperty("Size").AsNumber(), 8);
  EXPECT_TRUE(Succeeds("Write", {Bytes("")}));
  EXPECT_FALSE(Set("Position", 9)) << "past the end";
  EXPECT_FALSE(Set("Position", -1));
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 8);
  ASSERT_TRUE(Set("Position", 0));
  EXPECT_EQ(ReadAllAs("unicode"), u"AXYZ");
}

TEST_F(StreamTest, ModeLimitsWhatTheStreamDoes) {
  ASSERT_TRUE(Set("Type", 1));
  ASSERT_TRUE(Set("Mode", 1));  // read only
  ASSERT_TRUE(Succeeds("Open"));
  EXPECT_FALSE(Succeeds("Write", {Bytes("A")}));
  ASSERT_TRUE(Succeeds("Close"));

  ASSERT_TRUE(Set("Mode", 2));  // write only
  ASSERT_TRUE(Succeeds("Open"));
  ASSERT_TRUE(Succeeds("Write", {Bytes(std::string("A\0", 2))}));
  ASSERT_TRUE(Set("Position", 0));
  ASSERT_TRUE(Set("Type", 2));
  EXPECT_FALSE(Succeeds("ReadText"));
  ASSERT_TRUE(Succeeds("Close"));

  EXPECT_FALSE(Set("Mode", 4));
  EXPECT_FALSE(Set("Mode", -1));
  EXPECT_EQ(stream_.GetProperty("Mode").AsNumber(), 2);
}

// ReadText with a count reads that many UTF-16 units and leaves the position behind their bytes,
// so the rest can be read on.
TEST_F(StreamTest, ReadsACountOfCharactersAndMovesThePositionByTheirBytes) {
  OpenWith("\xE4\xB8\xAD\xE6\x96\x87\x61\x62\xF0\x9F\x98\x80\x63");
  ASSERT_TRUE(Set("Type", 2));
  ASSERT_TRUE(stream_.SetProperty("Charset", Name("utf-8")));

  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(0)}).AsWide(), u"");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 0);
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(1)}).AsWide(), u"\u4E2D");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 3);
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Number(3.9)}).AsWide(), u"\u6587ab");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 8);
  // A character outside the BMP is not cut in half.
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(1)}).AsWide(), u"\U0001F600");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 12);
  EXPECT_FALSE(Succeeds("ReadText", {AutomationValue::Integer(-2)}));
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(-1)}).AsWide(), u"c");
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(5)}).AsWide(), u"");

  // In UTF-16 the byte-order mark counts as bytes read but not as a character. Only a mark at
  // the very start is one; further on, FF FE is the character U+FEFF.
  ASSERT_TRUE(Succeeds("Close"));
  OpenWith(std::string("\xFF\xFE\x41\0\xFF\xFE\x42\0\x43", 9));
  ASSERT_TRUE(Set("Type", 2));
  ASSERT_TRUE(stream_.SetProperty("Charset", Name("unicode")));
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(1)}).AsWide(), u"A");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 4);
  EXPECT_EQ(stream_.Call("ReadText").AsWide(), u"\uFEFFB");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 9);
}

// The page decoder reads a large page in counted pieces: pieces of any size read one after the
// other give the whole read's text, and each leaves the position on a character's start, so that
// a fresh whole read from there gives the rest. Cases hold characters cut by every small count,
// a stateful charset whose shift state spans pieces, invalid and cut-off bytes, and marks.
TEST_F(StreamTest, CountedReadsInSequenceGiveTheWholeText) {
  using namespace std::string_literals;
  const struct {
    const char* charset;
    std::string bytes;
  } cases[] = {
      {"utf-8",
       "\xEF\xBB\xBF\xE4\xB8\xAD\x61\xF0\x9F\x98\x80\xE6\x96\x87\xFF\x62\xE4\xB8\xAD\xE6\x96"},
      {"unicode", "\xFF\xFE\x41\0\x3D\xD8\x00\xDE-N\x00\xD8\x42\0"s},
      // Kanji after ESC $ B, ASCII after ESC ( B: the pieces must keep the shift state.
      {"iso-2022-jp", "a\x1B$B\x30\x21\x30\x22\x30\x23\x1B(Bbc\x1B$B\x30\x24\x1B(Bd"},
      {"gb18030", "\xD6\xD0\x81\x30\x81\x30\x95\x32\x82\x36x\x81"},
      {"big5",
       "\xA4\xA4"
       "a\xA4\xE5\xFF\xA4"},
      {"UTF-32LE", "\x00\xF6\x01\x00\x41\x00\x00\x00\x00\xF6\x01\x00\x42"s},
  };
  for (const auto& c : cases) {
    OpenWith(c.bytes);
    const std::u16string whole = ReadAllAs(c.charset);
    ASSERT_TRUE(Succeeds("Close"));
    for (const std::int32_t count : {1, 2, 3, 5, 1000}) {
      SCOPED_TRACE(std::string(c.charset) + ", pieces of " + std::to_string(count));
      OpenWith(c.bytes);
      ASSERT_TRUE(Set("Type", 2));
      ASSERT_TRUE(stream_.SetProperty("Charset", Name(c.charset)));
      std::u16string pieces;
      for (int round = 0; round < 100; ++round) {
        const std::u16string piece =
            stream_.Call("ReadText", {AutomationValue::Integer(count)}).AsWide();
        EXPECT_LE(piece.size(), static_cast<std::size_t>(count) + 2);
        pieces += piece;
        if (piece.empty()) break;
      }
      EXPECT_EQ(pieces, whole);
      EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), static_cast<double>(c.bytes.size()));
      ASSERT_TRUE(Succeeds("Close"));
    }
  }
  // The position a counted read leaves is a character's start even when the converter has
  // already taken the next character's first bytes: read on afresh from there, nothing is lost.
  OpenWith("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");
  ASSERT_TRUE(Set("Type", 2));
  ASSERT_TRUE(stream_.SetProperty("Charset", Name("utf-8")));
  EXPECT_EQ(stream_.Call("ReadText", {AutomationValue::Integer(2)}).AsWide(), u"\u4E2D\u6587");
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), 6);
  ASSERT_TRUE(Set("Position", 3));
  EXPECT_EQ(stream_.Call("ReadText").AsWide(), u"\u6587\u5B57");
}

// The same against many made-up byte strings (fixed seed): fragments of valid characters of each
// charset mixed with stray bytes, read in pieces of random counts. Where the charset keeps no
// state, a fresh whole read from the position some piece left must give the rest of the text.
TEST_F(StreamTest, CountedReadsMatchTheWholeReadOnMixedBytes) {
  using namespace std::string_literals;
  const struct {
    const char* charset;
    bool stateless;
    std::size_t unit;  // the length is a multiple of this
    std::vector<std::string> fragments;
  } charsets[] = {
      {"utf-8",
       true,
       1,
       {"a", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xE4", "\xFF", "\x80"}},
      {"unicode", true, 2, {"A\0"s, "-N", "\x3D\xD8\x00\xDE", "\x00\xD8", "\x00\xDC", "\xFF\xFE"}},
      {"gb18030",
       true,
       1,
       {"a", "\xD6\xD0", "\x81\x30\x81\x30", "\x95\x32\x82\x36", "\x81", "\xFF"}},
      {"shift_jis", true, 1, {"a", "\x82\xA0", "\x82", "\x80", "\xB1"}},
      {"UTF-32LE", true, 1, {"\x00\xF6\x01\x00"s, "A\0\0\0"s, "\xFF\xFF\xFF\xFF", "\x00"s}},
      {"iso-2022-jp", false, 1, {"a", "\x1B$B", "\x1B(B", "\x30\x21", "\x1B", "\x0E"}},
  };
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525U + 1013904223U;
    return (seed >> 8) % bound;
  };
  for (const auto& c : charsets) {
    for (int round = 0; round < 60; ++round) {
      std::string bytes;
      const std::uint32_t pieces = 1 + next(40);
      for (std::uint32_t i = 0; i < pieces; ++i) bytes += c.fragments[next(c.fragments.size())];
      bytes.resize(bytes.size() - bytes.size() % c.unit);
      SCOPED_TRACE(std::string(c.charset) + ", round " + std::to_string(round));
      OpenWith(bytes);
      const std::u16string whole = ReadAllAs(c.charset);
      ASSERT_TRUE(Succeeds("Close"));

      OpenWith(bytes);
      ASSERT_TRUE(Set("Type", 2));
      ASSERT_TRUE(stream_.SetProperty("Charset", Name(c.charset)));
      std::u16string read;
      std::optional<std::pair<double, std::size_t>> mark;  // a position and the text read up to it
      for (int piece = 0; piece < 1000; ++piece) {
        const std::u16string text =
            stream_.Call("ReadText", {AutomationValue::Integer(static_cast<std::int32_t>(next(7)))})
                .AsWide();
        read += text;
        if (!mark && next(4) == 0)
          mark.emplace(stream_.GetProperty("Position").AsNumber(), read.size());
        if (stream_.GetProperty("Position").AsNumber() == static_cast<double>(bytes.size()) &&
            text.empty()) {
          break;
        }
      }
      EXPECT_EQ(read, whole);
      ASSERT_TRUE(Succeeds("Close"));
      if (!c.stateless || !mark) continue;
      OpenWith(bytes);
      ASSERT_TRUE(Set("Type", 2));
      ASSERT_TRUE(stream_.SetProperty("Charset", Name(c.charset)));
      ASSERT_TRUE(stream_.SetProperty("Position", AutomationValue::Number(mark->first)));
      EXPECT_EQ(whole.substr(0, mark->second) + stream_.Call("ReadText").AsWide(), whole)
          << "position " << mark->first;
      ASSERT_TRUE(Succeeds("Close"));
    }
  }
}

// Bodies of hundreds of MiB are re-decoded through the stream: a large one must come back whole,
// across the slices in which it is fed to the converter.
TEST_F(StreamTest, DecodesALargeStreamWhole) {
  constexpr std::size_t kTargetBytes = std::size_t{32} << 20;
  // Seven bytes per piece, so that characters straddle every power-of-two boundary.
  const std::string piece = "\xE4\xB8\xAD\xE6\x96\x87\x61";
  const std::u16string pieceText = u"\u4E2D\u6587a";
  std::string bytes;
  bytes.reserve(kTargetBytes + piece.size());
  std::u16string expected;
  expected.reserve(kTargetBytes / piece.size() * pieceText.size() + pieceText.size());
  while (bytes.size() < kTargetBytes) {
    bytes += piece;
    expected += pieceText;
  }
  OpenWith(bytes);
  const double size = static_cast<double>(bytes.size());
  bytes = std::string();

  const auto start = std::chrono::steady_clock::now();
  const std::u16string text = ReadAllAs("utf-8");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  EXPECT_EQ(stream_.GetProperty("Position").AsNumber(), size);
  RecordProperty(
      "decode_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// A charset that gives more UTF-16 units than its smallest character has bytes (UTF-32 outside
// the BMP: two units per four bytes) outgrows the first estimate of the result.
TEST_F(StreamTest, DecodesACharsetThatOutgrowsTheFirstEstimate) {
  std::string bytes;
  std::u16string expected;
  for (int i = 0; i < 300000; ++i) {
    bytes += std::string("\x00\xF6\x01\x00", 4);  // U+1F600
    expected += u"\U0001F600";
  }
  OpenWith(bytes);
  EXPECT_TRUE(ReadAllAs("UTF-32LE") == expected);
}

}  // namespace
}  // namespace vantorel::platform
