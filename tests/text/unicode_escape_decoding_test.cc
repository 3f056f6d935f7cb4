#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"
#include "platform/automation/builtin/script_control.h"
#ifndef _WIN32
#include "tests/support/child_process.h"
#endif
#include "text/code_page_conversion.h"
#include "text/text_primitives.h"
#include "text/unicode_escape_decoding.h"

namespace vantorel {
namespace {

using namespace std::literals;
using literals::operator""_gbk;
using platform::AutomationDispatch;
using platform::AutomationObject;
using platform::AutomationValue;
using platform::InvokeKind;
using platform::ScopedApartment;
using platform::ScopedAutomationClass;

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// What the platform makes of UTF-16 units when it hands them over as a text.
Text FromUnits(std::u16string units) {
  return Text::FromString(AutomationValue::Wide(std::move(units)).AsAnsi());
}

bool StreamObjectExists() {
  const ScopedApartment apartment;
  return !AutomationObject::Create("Adodb.Stream").Empty();
}

struct DecodeCase {
  const char* what;
  Text reply;
  Text expected;
};

void ExpectDecodes(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeUnicodeEscapes(c.reply), c.expected)
        << c.what << ": " << Hex(c.reply.View()) << " gave "
        << Hex(DecodeUnicodeEscapes(c.reply).View());
  }
}

TEST(DecodeUnicodeEscapesTest, DecodesTheEscapesOfAReply) {
  ExpectDecodes({
      {"empty", "", ""},
      {"one escape", "\\u4e2d", "中"_gbk},
      {"two escapes", "\\u6210\\u529F", "成功"_gbk},
      {"escaped slashes", R"({"url":"https:\/\/a.example\/f.zip"})",
       R"({"url":"https://a.example/f.zip"})"},
      {"escaped quote, backslash, tab", R"(\"a\\b\tc)", "\"a\\b\tc"},
      {"percent forms", "%41%u4E2D%", "A中%"_gbk},
      {"escapes of the literal come before unescape", "\\x25u4e2d", "中"_gbk},
      {"apostrophe", "it's", "it's"},
      {"right quotation mark in the reply", "a\xA1\xAF", "a'"},
      {"right quotation mark decoded", "\\u2019", "'"},
      {"CR LF pairs stay", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"a {$} in the reply", "a{$}b", "a\r\nb"},
      {"a {$} made by decoding", "\\u007b$}", "\r\n"},
      {"leading lone CR", "\rabc", "abc"},
      {"leading CR LF", "\r\nabc", "\r\nabc"},
      // The preparing turns every "\u" into "%u", even one after an escaped backslash.
      {"escaped backslash before u", "\\\\u4e2d", "中"_gbk},
      // Its second byte is 5C, but that is no backslash and starts no escape.
      {"two-byte character ending in 5C", "\x81\x5Cu4e2d\x81\x5C", "\x81\x5Cu4e2d\x81\x5C"},
  });
}

// A reply with bare line breaks or a trailing unpaired backslash keeps those bytes as they stand,
// and the rest is decoded as usual.
TEST(DecodeUnicodeEscapesTest, KeepsBareLineBreaksAndATrailingBackslash) {
  ExpectDecodes({
      {"bare LF", "a\nb", "a\nb"},
      {"decoding around bare breaks", "\\u4e2d\n\\u6587\r\\u6210", "中\n文\r成"_gbk},
      {"only bare breaks", "\n\n\r", "\n\n\r"},
      {"lone CR after the leading one", "\r\r\\u4e2d", "\r中"_gbk},
      {"bare LF next to CR LF and {$}", "{$}\n\r\n\\/", "\r\n\n\r\n/"},
      {"one trailing backslash", "abc\\", "abc\\"},
      {"a pair at the end", "\\u4e2d\\\\", "中\\"_gbk},
      {"three at the end", "a\\\\\\", "a\\\\"},
      {"backslash before a bare LF", "a\\\nb\\\\\n\\/", "a\\\nb\\\n/"},
      {"only a backslash", "\\", "\\"},
      {"5C as a second byte at the end", "\\/\x81\x5C", "/\x81\x5C"},
  });
}

// The decoding walks its texts sixteen bytes at a time and builds its strings through buffers and
// slices of 8192 units (16384 bytes for the prepared text), so each form is put at every position
// near the start and around those edges, behind plain "z"s (no hexadecimal digit, nothing to
// escape), which decode to themselves.
TEST(DecodeUnicodeEscapesTest, DecodesEachFormTheSameWhereverItStands) {
  struct Form {
    const char* what;
    Text reply;
    Text decoded;
  };
  // Forms that mean the same whatever follows them.
  const Form anywhere[] = {
      {"\\u escape", "\\u4e2d", "中"_gbk},
      {"two escapes", "\\u6210\\u529F", "成功"_gbk},
      {"percent u", "%u4E2D", "中"_gbk},
      {"percent two digits", "%41", "A"},
      {"percent made by the literal", "\\x25u4e2d", "中"_gbk},
      {"escaped slash", "\\/", "/"},
      {"escaped backslash", "\\\\", "\\"},
      {"octal escape", "\\101", "A"},
      {"apostrophe", "'", "'"},
      {"CR LF", "\r\n", "\r\n"},
      {"{$}", "{$}", "\r\n"},
      {"right quotation mark", "\xA1\xAF", "'"},
      {"two-byte character", "\xD6\xD0", "\xD6\xD0"},
      {"second byte 5C before u", "\x81\x5Cu4e2d", "\x81\x5Cu4e2d"},
      // The bare LF splits the character: its lead byte alone is no character the converter
      // knows, and comes back as "?".
      {"second byte LF", "\x81\n", "?\n"},
      {"surrogate pair", "\\uD83D\\uDE00", "?"},
      {"lone high surrogate", "%uD83D", "?"},
      {"bare LF", "\n", "\n"},
      {"bare CR", "\r", "\r"},
  };
  // Forms whose meaning depends on what follows: tried at the end of the reply.
  const Form atTheEnd[] = {
      {"unfinished percent u", "%u4e2", "%u4e2"},
      {"percent and one digit", "%4", "%4"},
      {"lone percent", "%", "%"},
      {"trailing backslash", "\\", "\\"},
      {"lead byte alone", "\xD6", "?"},
  };
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset <= 40; ++offset) offsets.push_back(offset);
  for (const std::size_t edge : {std::size_t{8192}, std::size_t{16384}}) {
    for (std::size_t offset = edge - 8; offset <= edge + 8; ++offset) offsets.push_back(offset);
  }
  const auto check = [](const Form& form, std::size_t offset, const std::string& after) {
    const std::string before(offset, 'z');
    // A bare CR as the very first byte is dropped; the z after it keeps it from being one.
    const std::string lead = offset == 0 && form.reply.View() == "\r" ? "z" : "";
    const Text reply = JoinTexts(lead, before, form.reply, after);
    const Text expected = JoinTexts(lead, before, form.decoded, after);
    const Text decoded = DecodeUnicodeEscapes(reply);
    if (decoded == expected) return true;
    ADD_FAILURE() << form.what << " after " << offset << " bytes, " << after.size()
                  << " after it: " << Hex(TextTail(decoded, 40).View()) << " ends, expected "
                  << Hex(TextTail(expected, 40).View());
    return false;
  };
  int failures = 0;
  for (const std::size_t offset : offsets) {
    for (const Form& form : anywhere) {
      failures += check(form, offset, "zz") ? 0 : 1;
      failures += check(form, offset, "") ? 0 : 1;
    }
    for (const Form& form : atTheEnd) failures += check(form, offset, "") ? 0 : 1;
    ASSERT_LT(failures, 10) << "stopping after ten failures";
  }
}

// Forwards to a real script host and writes down every call it gets.
class RecordingScriptHost : public AutomationDispatch {
 public:
  explicit RecordingScriptHost(std::vector<std::string>* calls)
      : calls_(calls), host_(platform::CreateScriptControl()) {}

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    std::string call = (kind == InvokeKind::kPut ? "put " : "get ") + std::string(name);
    for (const AutomationValue& arg : args) call += " [" + TextToUtf8(Text(arg.AsAnsi())) + "]";
    calls_->push_back(call);
    return host_->Invoke(name, kind, args);
  }

 private:
  std::vector<std::string>* calls_;
  std::shared_ptr<AutomationDispatch> host_;
};

TEST(DecodeUnicodeEscapesTest, SendsEachPieceToAHostOfItsOwnAsTheLiteralOfProcedureXx) {
  std::vector<std::string> calls;
  const ScopedAutomationClass recording(
      "ScriptControl", [&calls] { return std::make_shared<RecordingScriptHost>(&calls); });
  EXPECT_EQ(DecodeUnicodeEscapes("it's\r\n\\u4e2d\nend\\"), "it's\r\n中\nend\\"_gbk);
  const std::vector<std::string> expected = {
      "put Language [JScript]",
      "get ExecuteStatement [function xx(){var x='it’s{$}%u4e2d';return unescape(x);}]",
      "get Run [xx]",
      "put Language [JScript]",
      "get ExecuteStatement [function xx(){var x='end';return unescape(x);}]",
      "get Run [xx]",
  };
  EXPECT_EQ(calls, expected);
}

TEST(DecodeUnicodeEscapesTest, ReadsThePreparedBytesAsUtf16WhenTheScriptHostGivesNothing) {
  ASSERT_TRUE(StreamObjectExists()) << "the stream object cannot be made";
  {
    const ScopedAutomationClass noScriptHost("ScriptControl", nullptr);
    // The prepared text "ab" A1 AF "%u4e2d" is 61 62 A1 AF 25 75 34 65 32 64.
    EXPECT_EQ(DecodeUnicodeEscapes("ab'\\u4e2d"), FromUnits(u"\u6261\uAFA1\u7525\u6534\u6432"));
    // An odd last byte is no part of UTF-16 text; each piece between bare breaks is read alone.
    EXPECT_EQ(DecodeUnicodeEscapes("abc\ncd"),
              JoinTexts(FromUnits(u"\u6261"), "\n", FromUnits(u"\u6463")));
  }
  // With the real host, only a piece whose literal does not compile is read from its bytes:
  // 5C 78 34 47 ("\x4G") is 785C 4734.
  EXPECT_EQ(DecodeUnicodeEscapes("\\x4G\n\\u4e2d"),
            JoinTexts(FromUnits(u"\u785C\u4734"), "\n", "中"_gbk));
}

TEST(DecodeUnicodeEscapesTest, GivesTheEmptyTextWithoutScriptHostAndStream) {
  const ScopedAutomationClass noScriptHost("ScriptControl", nullptr);
  const ScopedAutomationClass noStream("Adodb.Stream", nullptr);
  EXPECT_EQ(DecodeUnicodeEscapes("\\u4e2d"), "");
  EXPECT_EQ(UnicodeBytesToText(Bytes::FromView("\x2D\x4E")), "");
  // The line breaks of a reply stay even so.
  EXPECT_EQ(DecodeUnicodeEscapes("ab\ncd"), "\n");
}

TEST(DecodeUnicodeEscapesTest, LeavesTheApartmentAsItFoundIt) {
  const auto decodeAll = [] {
    DecodeUnicodeEscapes("\\u4e2d\n\\x4G\\");
    UnicodeBytesToText(Bytes::FromView("\x2D\x4E"));
  };
  ASSERT_EQ(platform::ApartmentDepth(), 0);
  decodeAll();
  EXPECT_EQ(platform::ApartmentDepth(), 0);
  {
    const ScopedApartment outer;
    decodeAll();
    EXPECT_EQ(platform::ApartmentDepth(), 1);
    const ScopedAutomationClass noScriptHost("ScriptControl", nullptr);
    const ScopedAutomationClass noStream("Adodb.Stream", nullptr);
    decodeAll();
    EXPECT_EQ(platform::ApartmentDepth(), 1);
  }
  EXPECT_EQ(platform::ApartmentDepth(), 0);
}

TEST(UnicodeBytesToTextTest, ReadsUtf16LowByteFirst) {
  ASSERT_TRUE(StreamObjectExists()) << "the stream object cannot be made";
  EXPECT_EQ(UnicodeBytesToText(Bytes()), "");
  EXPECT_EQ(UnicodeBytesToText(Bytes::FromView("\x2D\x4E\x41\x00"sv)), "中A"_gbk);
  EXPECT_EQ(UnicodeBytesToText(Bytes::FromView("\xFF\xFE\x41\x00\x42"sv)), "A");
}

// ---- The cross-check against Node.js ----

// The check against Node.js, the reference engine: Node runs on the Linux side only, so a build
// for Windows (run under Wine, which cannot start a Linux program) leaves it to the Linux build.
#ifndef _WIN32

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string FindNode() {
  if (const char* configured = std::getenv("VANTOREL_NODE")) return configured;
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// A temporary directory that goes with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-escapes-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replies made of the pieces that matter to the decoder, from a fixed seed. mt19937's sequence is
// fixed by the language standard, and pieces are picked by plain remainders, so every machine
// makes the same replies.
class ReplyGenerator {
 public:
  // Non-ASCII characters the replies use, in code page 936: common ones, and ones whose second
  // byte is the ASCII "\", "u" or "{", to catch byte-level slips.
  static constexpr const char* kCharacters[] = {
      "\xD6\xD0", "\xCE\xC4", "\xB3\xC9", "\xB9\xA6", "\xCF\xC2", "\xD4\xD8", "\xA1\xAF",
      "\x81\x5C", "\x95\x5C", "\xDD\x5C", "\x81\x75", "\x81\x7B", "\xB0\x5C",
  };

  Text Next() {
    std::string reply;
    const std::uint32_t pieces = 1 + Pick(13);
    for (std::uint32_t i = 0; i < pieces; ++i) reply += Piece();
    return Text::FromString(std::move(reply));
  }

 private:
  std::uint32_t Pick(std::uint32_t count) { return static_cast<std::uint32_t>(random_() % count); }
  char HexDigit() { return "0123456789abcdefABCDEF"[Pick(22)]; }
  // The prefix followed by `count` random hexadecimal digits.
  std::string WithHexDigits(std::string prefix, int count) {
    for (int i = 0; i < count; ++i) prefix.push_back(HexDigit());
    return prefix;
  }

  std::string Piece() {
    // Both sides follow the language where JScript departs from it: JScript reads \v as "v",
    // not the vertical tab.
    static const char* const kFixed[] = {
        "\\/",   "\\\"", "\\\\", "\\n",  "\\t",   "\\b",   "\\v",    "\\r",      "\\x41",
        "\\x4G", "\\x",  "\\0",  "\\08", "\\012", "\\377", "\\400",  "\\8",      "\\9",
        "\\a",   "\\'",  "'",    "\r\n", "\n",    "\r",    "{$}",    "{",        "$}",
        "\\",    "%",    "%4",   "%u",   "%u4e",  "\\u",   "\\u4e2", "\\u{41}",  "url\":\"",
        "http:", " ",    "abc",  "0",    "u",     "%25",   "%u0025", "\\%u4e2d",
    };
    switch (Pick(10)) {
      case 0:
        return WithHexDigits("\\u", 4);
      case 1: {  // an escape of a character the code page holds, or of a surrogate half
        static const char* const kUnits[] = {"4e2d", "6587", "6210", "529F", "2019", "007b",
                                             "0027", "005C", "000a", "000D", "d83d", "DE00"};
        return std::string(Pick(2) ? "\\u" : "%u").append(kUnits[Pick(12)]);
      }
      case 2:
        return WithHexDigits("%u", 4);
      case 3:
        return WithHexDigits("%", 2);
      case 4:
      case 5:
        return kCharacters[Pick(std::size(kCharacters))];
      default:
        return kFixed[Pick(std::size(kFixed))];
    }
  }

  std::mt19937 random_{20240611};
};

TEST(DecodeUnicodeEscapesNodeTest, MatchesNodeOnGeneratedReplies) {
  const std::string node = FindNode();
  ASSERT_FALSE(node.empty()) << "Node.js is needed for this check (scripts/install-deps.sh)";
  const TemporaryDirectory directory;
  ASSERT_FALSE(directory.Path().empty());

  constexpr int kReplies = 4000;
  ReplyGenerator generator;
  std::vector<Text> replies;
  std::ostringstream input;
  input << "stream " << (StreamObjectExists() ? 1 : 0) << "\n";
  for (const char* character : ReplyGenerator::kCharacters) {
    input << "gbk " << Hex(TextToUtf8(character)) << " " << Hex(character) << "\n";
  }
  for (int i = 0; i < kReplies; ++i) {
    replies.push_back(generator.Next());
    input << "case " << Hex(TextToUtf8(replies.back())) << "\n";
  }
  const std::filesystem::path inputPath = directory.Path() / "replies.txt";
  const std::filesystem::path outputPath = directory.Path() / "decoded.txt";
  std::ofstream(inputPath, std::ios::binary) << input.str();

  const std::string script = VANTOREL_TEST_DATA_DIR "/text/unicode_escape_reference.js";
  const test::ChildRun run = test::RunChild({node, script, inputPath.string(), outputPath.string()},
                                            std::chrono::seconds(60));
  ASSERT_TRUE(run.Succeeded()) << "node failed or ran too long\n" << run.err;

  std::ifstream output(outputPath, std::ios::binary);
  std::string line;
  int index = 0;
  int mismatches = 0;
  while (std::getline(output, line) && index < kReplies) {
    const Text& reply = replies[static_cast<std::size_t>(index++)];
    const Text expected = TextFromUtf8(FromHex(line));
    const Text actual = DecodeUnicodeEscapes(reply);
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "reply " << Hex(reply.View()) << "\n  ours " << Hex(actual.View())
                    << "\n  node " << Hex(expected.View());
    }
  }
  EXPECT_EQ(index, kReplies) << "node gave fewer results than replies";
  EXPECT_EQ(mismatches, 0);
}

#endif  // _WIN32

}  // namespace
}  // namespace vantorel
