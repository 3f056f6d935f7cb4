// Charsets by name on Windows: the names pages declare, mapped to the system's code pages and
// decoded by MultiByteToWideChar.
//
// MultiByteToWideChar keeps nothing from one call to the next, so the decoder does: a character
// cut at the end of the bytes of a call (a lead byte without its trail, the first bytes of a UTF-8
// sequence) is held back and decoded with the bytes of the next call. The system's calls do not
// decode UTF-16 and UTF-32 (code pages 1200, 1201, 12000, 12001 are for managed code only), nor
// ASCII to U+FFFD, so those are decoded here. The system's Japanese code pages for EUC-JP (51932)
// and ISO-2022-JP (50220) are missing from some systems and keep no shift state across calls, so
// both are turned into the bytes of code page 20932 (JIS X 0208 and 0212 in EUC form), which every
// system has, and decoded by it; the ISO-2022-JP decoder keeps its shift state itself.
#include "platform/codepage/charset.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

// The bytes handed to the system in one call. A call takes a length of at most 2 GiB; slices keep
// the text of one call small too.
constexpr std::size_t kSourceSlice = std::size_t{1} << 20;

constexpr char16_t kReplacement = 0xFFFD;

enum class Kind : std::uint8_t {
  kCodePage,  // the system's code page
  kUtf16Le,   // decoded here, and those below
  kUtf16Be,
  kUtf32Le,
  kUtf32Be,
  kAscii,
  kEucJp,      // through code page 20932
  kIso2022Jp,  // through code page 20932, with its shift state
};

struct NamedCharset {
  const char* name;
  Kind kind;
  std::uint32_t codePage;  // for the kinds decoded through a code page
  std::string_view byteOrderMark = {};
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

constexpr std::uint32_t kUtf8 = 65001;
constexpr std::uint32_t kJisEuc = 20932;

// The names of the charsets the system has, as registered with IANA with their aliases, and the
// labels pages commonly use besides. GB2312, ISO-8859-1 and EUC-KR name the wider code pages that
// pages under those labels are written in (936, 1252, 949).
constexpr NamedCharset kCharsets[] = {
    {"utf-8", Kind::kCodePage, kUtf8, kUtf8Mark},
    {"unicode-1-1-utf-8", Kind::kCodePage, kUtf8, kUtf8Mark},
    {"unicode-2-0-utf-8", Kind::kCodePage, kUtf8, kUtf8Mark},
    {"x-unicode20utf8", Kind::kCodePage, kUtf8, kUtf8Mark},
    {"csutf8", Kind::kCodePage, kUtf8, kUtf8Mark},
    {"utf-16", Kind::kUtf16Le, 0, kUtf16LeMark},  // the system's meaning: the low byte first
    {"csutf16", Kind::kUtf16Le, 0, kUtf16LeMark},
    {"utf-16le", Kind::kUtf16Le, 0},
    {"csutf16le", Kind::kUtf16Le, 0},
    {"utf-16be", Kind::kUtf16Be, 0},
    {"csutf16be", Kind::kUtf16Be, 0},
    {"unicodefffe", Kind::kUtf16Be, 0},
    {"utf-32", Kind::kUtf32Le, 0},
    {"csutf32", Kind::kUtf32Le, 0},
    {"utf-32le", Kind::kUtf32Le, 0},
    {"csutf32le", Kind::kUtf32Le, 0},
    {"utf-32be", Kind::kUtf32Be, 0},
    {"csutf32be", Kind::kUtf32Be, 0},
    {"us-ascii", Kind::kAscii, 0},
    {"ascii", Kind::kAscii, 0},
    {"ansi_x3.4-1968", Kind::kAscii, 0},
    {"ansi_x3.4-1986", Kind::kAscii, 0},
    {"iso-ir-6", Kind::kAscii, 0},
    {"iso_646.irv:1991", Kind::kAscii, 0},
    {"iso646-us", Kind::kAscii, 0},
    {"us", Kind::kAscii, 0},
    {"ibm367", Kind::kAscii, 0},
    {"cp367", Kind::kAscii, 0},
    {"csascii", Kind::kAscii, 0},
    {"gbk", Kind::kCodePage, 936},
    {"cp936", Kind::kCodePage, 936},
    {"ms936", Kind::kCodePage, 936},
    {"windows-936", Kind::kCodePage, 936},
    {"csgbk", Kind::kCodePage, 936},
    {"gb2312", Kind::kCodePage, 936},
    {"csgb2312", Kind::kCodePage, 936},
    {"gb_2312-80", Kind::kCodePage, 936},
    {"chinese", Kind::kCodePage, 936},
    {"iso-ir-58", Kind::kCodePage, 936},
    {"csiso58gb231280", Kind::kCodePage, 936},
    {"euc-cn", Kind::kCodePage, 936},
    {"gb18030", Kind::kCodePage, 54936},
    {"csgb18030", Kind::kCodePage, 54936},
    {"windows-54936", Kind::kCodePage, 54936},
    {"big5", Kind::kCodePage, 950},
    {"csbig5", Kind::kCodePage, 950},
    {"cn-big5", Kind::kCodePage, 950},
    {"x-x-big5", Kind::kCodePage, 950},
    {"cp950", Kind::kCodePage, 950},
    {"ms950", Kind::kCodePage, 950},
    {"windows-950", Kind::kCodePage, 950},
    {"shift_jis", Kind::kCodePage, 932},
    {"ms_kanji", Kind::kCodePage, 932},
    {"csshiftjis", Kind::kCodePage, 932},
    {"sjis", Kind::kCodePage, 932},
    {"x-sjis", Kind::kCodePage, 932},
    {"windows-31j", Kind::kCodePage, 932},
    {"cswindows31j", Kind::kCodePage, 932},
    {"cp932", Kind::kCodePage, 932},
    {"ms932", Kind::kCodePage, 932},
    {"windows-932", Kind::kCodePage, 932},
    {"euc-jp", Kind::kEucJp, kJisEuc},
    {"extended_unix_code_packed_format_for_japanese", Kind::kEucJp, kJisEuc},
    {"cseucpkdfmtjapanese", Kind::kEucJp, kJisEuc},
    {"x-euc-jp", Kind::kEucJp, kJisEuc},
    {"iso-2022-jp", Kind::kIso2022Jp, kJisEuc},
    {"csiso2022jp", Kind::kIso2022Jp, kJisEuc},
    {"euc-kr", Kind::kCodePage, 949},
    {"cseuckr", Kind::kCodePage, 949},
    {"ks_c_5601-1987", Kind::kCodePage, 949},
    {"ks_c_5601-1989", Kind::kCodePage, 949},
    {"iso-ir-149", Kind::kCodePage, 949},
    {"ksc_5601", Kind::kCodePage, 949},
    {"korean", Kind::kCodePage, 949},
    {"csksc56011987", Kind::kCodePage, 949},
    {"windows-949", Kind::kCodePage, 949},
    {"cp949", Kind::kCodePage, 949},
    {"ms949", Kind::kCodePage, 949},
    {"uhc", Kind::kCodePage, 949},
    {"johab", Kind::kCodePage, 1361},
    {"windows-874", Kind::kCodePage, 874},
    {"cp874", Kind::kCodePage, 874},
    {"dos-874", Kind::kCodePage, 874},
    {"tis-620", Kind::kCodePage, 874},
    {"cstis620", Kind::kCodePage, 874},
    {"iso-8859-11", Kind::kCodePage, 874},
    {"windows-1250", Kind::kCodePage, 1250},
    {"cp1250", Kind::kCodePage, 1250},
    {"x-cp1250", Kind::kCodePage, 1250},
    {"windows-1251", Kind::kCodePage, 1251},
    {"cp1251", Kind::kCodePage, 1251},
    {"x-cp1251", Kind::kCodePage, 1251},
    {"windows-1252", Kind::kCodePage, 1252},
    {"cp1252", Kind::kCodePage, 1252},
    {"x-cp1252", Kind::kCodePage, 1252},
    {"iso-8859-1", Kind::kCodePage, 1252},
    {"iso_8859-1", Kind::kCodePage, 1252},
    {"iso_8859-1:1987", Kind::kCodePage, 1252},
    {"iso-ir-100", Kind::kCodePage, 1252},
    {"latin1", Kind::kCodePage, 1252},
    {"l1", Kind::kCodePage, 1252},
    {"ibm819", Kind::kCodePage, 1252},
    {"cp819", Kind::kCodePage, 1252},
    {"csisolatin1", Kind::kCodePage, 1252},
    {"windows-1253", Kind::kCodePage, 1253},
    {"cp1253", Kind::kCodePage, 1253},
    {"windows-1254", Kind::kCodePage, 1254},
    {"cp1254", Kind::kCodePage, 1254},
    {"windows-1255", Kind::kCodePage, 1255},
    {"cp1255", Kind::kCodePage, 1255},
    {"windows-1256", Kind::kCodePage, 1256},
    {"cp1256", Kind::kCodePage, 1256},
    {"windows-1257", Kind::kCodePage, 1257},
    {"cp1257", Kind::kCodePage, 1257},
    {"windows-1258", Kind::kCodePage, 1258},
    {"cp1258", Kind::kCodePage, 1258},
    {"iso-8859-2", Kind::kCodePage, 28592},
    {"iso_8859-2:1987", Kind::kCodePage, 28592},
    {"iso-ir-101", Kind::kCodePage, 28592},
    {"latin2", Kind::kCodePage, 28592},
    {"l2", Kind::kCodePage, 28592},
    {"csisolatin2", Kind::kCodePage, 28592},
    {"iso-8859-3", Kind::kCodePage, 28593},
    {"iso_8859-3:1988", Kind::kCodePage, 28593},
    {"iso-ir-109", Kind::kCodePage, 28593},
    {"latin3", Kind::kCodePage, 28593},
    {"l3", Kind::kCodePage, 28593},
    {"csisolatin3", Kind::kCodePage, 28593},
    {"iso-8859-4", Kind::kCodePage, 28594},
    {"iso_8859-4:1988", Kind::kCodePage, 28594},
    {"iso-ir-110", Kind::kCodePage, 28594},
    {"latin4", Kind::kCodePage, 28594},
    {"l4", Kind::kCodePage, 28594},
    {"csisolatin4", Kind::kCodePage, 28594},
    {"iso-8859-5", Kind::kCodePage, 28595},
    {"iso_8859-5:1988", Kind::kCodePage, 28595},
    {"iso-ir-144", Kind::kCodePage, 28595},
    {"cyrillic", Kind::kCodePage, 28595},
    {"csisolatincyrillic", Kind::kCodePage, 28595},
    {"iso-8859-6", Kind::kCodePage, 28596},
    {"iso_8859-6:1987", Kind::kCodePage, 28596},
    {"iso-ir-127", Kind::kCodePage, 28596},
    {"ecma-114", Kind::kCodePage, 28596},
    {"asmo-708", Kind::kCodePage, 28596},
    {"arabic", Kind::kCodePage, 28596},
    {"csisolatinarabic", Kind::kCodePage, 28596},
    {"iso-8859-7", Kind::kCodePage, 28597},
    {"iso_8859-7:1987", Kind::kCodePage, 28597},
    {"iso-ir-126", Kind::kCodePage, 28597},
    {"elot_928", Kind::kCodePage, 28597},
    {"ecma-118", Kind::kCodePage, 28597},
    {"greek", Kind::kCodePage, 28597},
    {"greek8", Kind::kCodePage, 28597},
    {"csisolatingreek", Kind::kCodePage, 28597},
    {"iso-8859-8", Kind::kCodePage, 28598},
    {"iso_8859-8:1988", Kind::kCodePage, 28598},
    {"iso-ir-138", Kind::kCodePage, 28598},
    {"hebrew", Kind::kCodePage, 28598},
    {"csisolatinhebrew", Kind::kCodePage, 28598},
    {"iso-8859-8-i", Kind::kCodePage, 28598},  // the same bytes, in logical order
    {"csiso88598i", Kind::kCodePage, 28598},
    {"iso-8859-9", Kind::kCodePage, 28599},
    {"iso_8859-9:1989", Kind::kCodePage, 28599},
    {"iso-ir-148", Kind::kCodePage, 28599},
    {"latin5", Kind::kCodePage, 28599},
    {"l5", Kind::kCodePage, 28599},
    {"csisolatin5", Kind::kCodePage, 28599},
    {"iso-8859-13", Kind::kCodePage, 28603},
    {"csiso885913", Kind::kCodePage, 28603},
    {"iso-8859-15", Kind::kCodePage, 28605},
    {"iso_8859-15", Kind::kCodePage, 28605},
    {"latin-9", Kind::kCodePage, 28605},
    {"csiso885915", Kind::kCodePage, 28605},
    {"koi8-r", Kind::kCodePage, 20866},
    {"cskoi8r", Kind::kCodePage, 20866},
    {"koi8-u", Kind::kCodePage, 21866},
    {"cskoi8u", Kind::kCodePage, 21866},
    {"macintosh", Kind::kCodePage, 10000},
    {"mac", Kind::kCodePage, 10000},
    {"csmacintosh", Kind::kCodePage, 10000},
    {"x-mac-cyrillic", Kind::kCodePage, 10007},
    {"ibm437", Kind::kCodePage, 437},
    {"cp437", Kind::kCodePage, 437},
    {"437", Kind::kCodePage, 437},
    {"cspc8codepage437", Kind::kCodePage, 437},
    {"ibm850", Kind::kCodePage, 850},
    {"cp850", Kind::kCodePage, 850},
    {"850", Kind::kCodePage, 850},
    {"cspc850multilingual", Kind::kCodePage, 850},
    {"ibm852", Kind::kCodePage, 852},
    {"cp852", Kind::kCodePage, 852},
    {"852", Kind::kCodePage, 852},
    {"cspcp852", Kind::kCodePage, 852},
    {"ibm866", Kind::kCodePage, 866},
    {"cp866", Kind::kCodePage, 866},
    {"866", Kind::kCodePage, 866},
    {"csibm866", Kind::kCodePage, 866},
};

// A name as names are compared: ASCII letters without case, and nothing but letters and digits,
// so that "UTF8", "utf-8" and "Utf_8" are one name.
std::string NameKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (IsAsciiAlphanumeric(c)) key.push_back(FoldAscii(c));
  }
  return key;
}

const NamedCharset* FindCharset(std::string_view name) {
  const std::string key = NameKey(name);
  for (const NamedCharset& charset : kCharsets) {
    if (NameKey(charset.name) == key) return &charset;
  }
  return nullptr;
}

// Appends the system's decoding of [bytes, bytes + length), whole characters only, to `text`.
// False, with `text` as it was, when the system finds a byte sequence it cannot decode (with
// MB_ERR_INVALID_CHARS) or does not know the code page.
bool SystemDecode(std::uint32_t codePage, DWORD flags, const char* bytes, std::size_t length,
                  std::u16string& text) {
  if (length == 0) return true;
  const std::size_t before = text.size();
  const int byteCount = static_cast<int>(length);
  // No code page gives more units than bytes; should one, the call says how many it needs.
  text.resize(before + length);
  int units = ::MultiByteToWideChar(codePage, flags, bytes, byteCount,
                                    reinterpret_cast<wchar_t*>(text.data() + before), byteCount);
  if (units == 0 && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    units = ::MultiByteToWideChar(codePage, flags, bytes, byteCount, nullptr, 0);
    if (units > 0) {
      text.resize(before + static_cast<std::size_t>(units));
      units = ::MultiByteToWideChar(codePage, flags, bytes, byteCount,
                                    reinterpret_cast<wchar_t*>(text.data() + before), units);
    }
  }
  text.resize(before + static_cast<std::size_t>(std::max(units, 0)));
  return units > 0;
}

// One of the system's code pages: which bytes lead a two-byte character.
class CodePage {
 public:
  // Null when the system does not have the code page.
  static std::unique_ptr<CodePage> Open(std::uint32_t number) {
    CPINFO info{};
    if (!::IsValidCodePage(number) || !::GetCPInfo(number, &info)) return nullptr;
    auto codePage = std::unique_ptr<CodePage>(new CodePage(number));
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) {
        codePage->lead_[byte] = true;
      }
    }
    return codePage;
  }

  std::uint32_t Number() const { return number_; }

  // How many of the bytes make whole characters: all but a lead byte cut off at the end. In UTF-8,
  // all but the first bytes of a sequence that more bytes could still finish.
  std::size_t WholeLength(std::string_view bytes) const {
    if (number_ == kUtf8) return bytes.size() - CutUtf8Length(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (!lead_[static_cast<unsigned char>(bytes[i])]) {
        ++i;
      } else if (i + 1 < bytes.size()) {
        i += 2;
      } else {
        return i;
      }
    }
    return bytes.size();
  }

  // Appends the text of whole characters. The system replaces bad UTF-8 with U+FFFD itself; in the
  // other code pages a character it cannot decode would become the code page's default character,
  // so it is asked to refuse instead, and the bad characters are found and replaced here.
  // The bytes are at most a few slices long, which one call takes.
  void Decode(std::string_view bytes, std::u16string& text) const {
    if (number_ == kUtf8) {
      DecodeUtf8(bytes, text);
    } else {
      DecodeFinding(bytes, text);
    }
  }

 private:
  explicit CodePage(std::uint32_t number) : number_(number), lead_() {}

  static std::size_t CutUtf8Length(std::string_view bytes) {
    // The last byte that is not a continuation byte, within the last four.
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
      const auto byte = static_cast<unsigned char>(bytes[size - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length <= back || byte > 0xF4 || byte < 0xC2) return 0;
      // The second byte's range for the leads that narrow it: what could still become a character.
      if (back >= 2) {
        const auto second = static_cast<unsigned char>(bytes[size - back + 1]);
        const bool fits = byte == 0xE0   ? second >= 0xA0
                          : byte == 0xED ? second <= 0x9F
                          : byte == 0xF0 ? second >= 0x90
                          : byte == 0xF4 ? second <= 0x8F
                                         : true;
        if (!fits) return 0;
      }
      return back;
    }
    return 0;
  }

  // Some of the system's UTF-8 decoders (Wine's among them) take a lead byte that announces more
  // bytes than the input has left as one bad sequence reaching to the end, so "E4 61" at the end
  // would lose the "a". Three NUL bytes after the input leave every lead byte room enough; a NUL is
  // never part of another sequence, so they come back as three U+0000 of their own, which are
  // dropped. Should the system give anything else, the bytes are decoded as they are.
  static void DecodeUtf8(std::string_view bytes, std::u16string& text) {
    if (bytes.empty()) return;
    constexpr std::string_view kRoom("\0\0\0", 3);
    std::string padded;
    padded.reserve(bytes.size() + kRoom.size());
    padded.append(bytes).append(kRoom);
    const std::size_t before = text.size();
    if (SystemDecode(kUtf8, 0, padded.data(), padded.size(), text) &&
        text.size() >= before + kRoom.size() && text.ends_with(std::u16string_view(u"\0\0\0", 3))) {
      text.resize(text.size() - kRoom.size());
      return;
    }
    text.resize(before);
    SystemDecode(kUtf8, 0, bytes.data(), bytes.size(), text);
  }

  // The length of the character at the start of `bytes`.
  std::size_t CharacterLength(std::string_view bytes) const {
    return lead_[static_cast<unsigned char>(bytes[0])] && bytes.size() > 1 ? 2 : 1;
  }

  // Decodes whole characters with the system refusing bad ones. A refused run is split in two at a
  // character's start and each half tried again, so a few bad characters among many cost a few
  // calls each. A bad character is U+FFFD; when its second byte is ASCII, that byte is a
  // character of its own, as it would be in any other place.
  void DecodeFinding(std::string_view bytes, std::u16string& text) const {
    if (bytes.empty() ||
        SystemDecode(number_, MB_ERR_INVALID_CHARS, bytes.data(), bytes.size(), text)) {
      return;
    }
    const std::size_t first = CharacterLength(bytes);
    if (first == bytes.size()) {
      text.push_back(kReplacement);
      if (first == 2 && static_cast<unsigned char>(bytes[1]) < 0x80) {
        DecodeFinding(bytes.substr(1), text);
      }
      return;
    }
    std::size_t middle = 0;
    while (middle < bytes.size() / 2) middle += CharacterLength(bytes.substr(middle));
    if (middle == bytes.size()) middle = first;
    DecodeFinding(bytes.substr(0, middle), text);
    DecodeFinding(bytes.substr(middle), text);
  }

  std::uint32_t number_;
  std::array<bool, 256> lead_;
};

// Appends UTF-16 or UTF-32 units of `unitBytes` bytes, the high byte first or last; returns how
// many bytes it took: whole units, and not a lead surrogate that the next unit may pair with.
// With `last`, everything is taken and a cut unit or a lone lead surrogate is U+FFFD.
std::size_t DecodeUnits(std::string_view bytes, std::size_t unitBytes, bool bigEndian, bool last,
                        std::u16string& text) {
  const auto unitAt = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < unitBytes; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : unitBytes - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  };
  const auto isLead = [](std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto isTrail = [](std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  text.reserve(text.size() + bytes.size() / unitBytes);
  std::size_t at = 0;
  for (; at + unitBytes <= bytes.size(); at += unitBytes) {
    const std::uint32_t unit = unitAt(at);
    if (unitBytes == 4) {
      if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
        text.push_back(kReplacement);
      } else if (unit >= 0x10000) {
        text.push_back(static_cast<char16_t>(0xD7C0 + (unit >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 | (unit & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(unit));
      }
    } else if (isLead(unit)) {
      if (at + 2 * unitBytes > bytes.size()) {
        if (!last) return at;  // its pair may come with the next bytes
        text.push_back(kReplacement);
      } else if (isTrail(unitAt(at + unitBytes))) {
        text.push_back(static_cast<char16_t>(unit));
        text.push_back(static_cast<char16_t>(unitAt(at + unitBytes)));
        at += unitBytes;
      } else {
        text.push_back(kReplacement);
      }
    } else if (isTrail(unit)) {
      text.push_back(kReplacement);
    } else {
      text.push_back(static_cast<char16_t>(unit));
    }
  }
  if (!last) return at;
  if (at < bytes.size()) text.push_back(kReplacement);
  return bytes.size();
}

// The character sets an ISO-2022-JP text switches between with escape sequences.
enum class JisSet : std::uint8_t { kAscii, kRoman, kKatakana, kJis0208, kJis0212 };

struct JisEscape {
  std::string_view sequence;
  JisSet set;
};
constexpr JisEscape kJisEscapes[] = {
    {"\x1B(B", JisSet::kAscii},   {"\x1B(J", JisSet::kRoman},   {"\x1B(I", JisSet::kKatakana},
    {"\x1B$@", JisSet::kJis0208}, {"\x1B$B", JisSet::kJis0208}, {"\x1B$(D", JisSet::kJis0212},
};

// Collects text that is partly code page 20932 bytes and partly units decided here, and appends
// each run of bytes through the code page when a unit comes or the text ends.
class JisText {
 public:
  JisText(const CodePage& codePage, std::u16string& text) : codePage_(codePage), text_(text) {}
  ~JisText() { Flush(); }
  JisText(const JisText&) = delete;
  JisText& operator=(const JisText&) = delete;

  void Byte(unsigned char byte) { bytes_.push_back(static_cast<char>(byte)); }
  void Unit(char16_t unit) {
    Flush();
    text_.push_back(unit);
  }

 private:
  void Flush() {
    codePage_.Decode(bytes_, text_);
    bytes_.clear();
  }

  const CodePage& codePage_;
  std::u16string& text_;
  std::string bytes_;
};

bool IsJisByte(unsigned char byte) {
  return byte >= 0x21 && byte <= 0x7E;
}
bool IsEucByte(unsigned char byte) {
  return byte >= 0xA1 && byte <= 0xFE;
}

// EUC-JP into code page 20932, which has JIS X 0212 as two bytes with the second one's high bit
// clear where EUC-JP has 8F and two bytes with it set. Bytes from 80 up that start no character,
// and a character whose bytes break off, are U+FFFD; the byte that breaks one off is read on its
// own. Returns the bytes taken: all but a character cut off at the end, or all with `last`.
std::size_t DecodeEucJp(std::string_view bytes, bool last, const CodePage& codePage,
                        std::u16string& text) {
  JisText out(codePage, text);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out.Byte(byte);
      ++i;
      continue;
    }
    if (byte != 0x8E && byte != 0x8F && !IsEucByte(byte)) {
      out.Unit(kReplacement);
      ++i;
      continue;
    }
    const std::size_t length = byte == 0x8F ? 3 : 2;
    std::size_t have = 1;
    bool broken = false;
    for (; have < length && i + have < bytes.size(); ++have) {
      const auto next = static_cast<unsigned char>(bytes[i + have]);
      broken = byte == 0x8E ? next < 0xA1 || next > 0xDF : !IsEucByte(next);
      if (broken) break;
    }
    if (broken) {
      out.Unit(kReplacement);
      i += have;
    } else if (have < length) {
      if (!last) return i;
      out.Unit(kReplacement);
      return bytes.size();
    } else {
      if (byte == 0x8F) {
        out.Byte(static_cast<unsigned char>(bytes[i + 1]));
        out.Byte(static_cast<unsigned char>(bytes[i + 2]) & 0x7F);
      } else {
        out.Byte(byte);
        out.Byte(static_cast<unsigned char>(bytes[i + 1]));
      }
      i += length;
    }
  }
  return bytes.size();
}

// ISO-2022-JP into code page 20932: the two-byte sets become their EUC form, the katakana set
// 8E and the byte with its high bit set; ASCII stays, and JIS X 0201 Roman differs from ASCII only
// in the yen sign and the overline. `set` is the shift state, kept from one call to the next.
// Returns the bytes taken: all but an escape sequence or a two-byte character cut off at the end,
// or all with `last`.
std::size_t DecodeIso2022Jp(std::string_view bytes, bool last, JisSet& set,
                            const CodePage& codePage, std::u16string& text) {
  JisText out(codePage, text);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      const std::string_view rest = bytes.substr(i);
      const JisEscape* escape = nullptr;
      bool cut = false;
      for (const JisEscape& candidate : kJisEscapes) {
        if (rest.starts_with(candidate.sequence)) escape = &candidate;
        cut = cut ||
              (rest.size() < candidate.sequence.size() && candidate.sequence.starts_with(rest));
      }
      if (escape != nullptr) {
        set = escape->set;
        i += escape->sequence.size();
        continue;
      }
      if (cut && !last) return i;
      out.Unit(kReplacement);
      i += cut ? rest.size() : 1;
      continue;
    }
    if (byte >= 0x80) {
      out.Unit(kReplacement);
      ++i;
      continue;
    }
    const bool twoBytes = set == JisSet::kJis0208 || set == JisSet::kJis0212;
    if (!IsJisByte(byte)) {
      out.Byte(byte);  // controls, the space and DEL are the same in every set
      ++i;
    } else if (!twoBytes) {
      if (set == JisSet::kRoman && byte == 0x5C) {
        out.Unit(0x00A5);
      } else if (set == JisSet::kRoman && byte == 0x7E) {
        out.Unit(0x203E);
      } else if (set == JisSet::kKatakana) {
        if (byte <= 0x5F) {
          out.Byte(0x8E);
          out.Byte(byte | 0x80);
        } else {
          out.Unit(kReplacement);
        }
      } else {
        out.Byte(byte);
      }
      ++i;
    } else if (i + 1 == bytes.size()) {
      if (!last) return i;
      out.Unit(kReplacement);
      ++i;
    } else if (const auto second = static_cast<unsigned char>(bytes[i + 1]); IsJisByte(second)) {
      out.Byte(byte | 0x80);
      out.Byte(set == JisSet::kJis0208 ? second | 0x80 : second);
      i += 2;
    } else {
      out.Unit(kReplacement);  // the second byte is read on its own
      ++i;
    }
  }
  return bytes.size();
}

}  // namespace

struct CharsetDecoder::State {
  Kind kind = Kind::kCodePage;
  std::unique_ptr<CodePage> codePage;  // for the kinds decoded through a code page
  std::string_view byteOrderMark;
  std::string held;  // the bytes of a character cut at the end of the last call
  JisSet jisSet = JisSet::kAscii;

  // Decodes `bytes` after the held ones; returns how many it took (all of them with `last`).
  std::size_t DecodeSome(std::string_view bytes, bool last, std::u16string& text) {
    switch (kind) {
      case Kind::kCodePage: {
        const std::size_t whole = last ? bytes.size() : codePage->WholeLength(bytes);
        codePage->Decode(bytes.substr(0, whole), text);
        return whole;
      }
      case Kind::kUtf16Le:
      case Kind::kUtf16Be:
        return DecodeUnits(bytes, 2, kind == Kind::kUtf16Be, last, text);
      case Kind::kUtf32Le:
      case Kind::kUtf32Be:
        return DecodeUnits(bytes, 4, kind == Kind::kUtf32Be, last, text);
      case Kind::kAscii:
        for (char byte : bytes) {
          text.push_back(static_cast<unsigned char>(byte) < 0x80 ? static_cast<char16_t>(byte)
                                                                 : kReplacement);
        }
        return bytes.size();
      case Kind::kEucJp:
        return DecodeEucJp(bytes, last, *codePage, text);
      case Kind::kIso2022Jp:
        return DecodeIso2022Jp(bytes, last, jisSet, *codePage, text);
    }
    return bytes.size();
  }

  // The fewest bytes of one UTF-16 unit, which bounds the units a number of bytes can give: two
  // in UTF-16, and in UTF-32, whose characters outside the BMP give two units for four bytes.
  std::size_t MinBytesPerUnit() const {
    const bool wide = kind == Kind::kUtf16Le || kind == Kind::kUtf16Be || kind == Kind::kUtf32Le ||
                      kind == Kind::kUtf32Be;
    return wide ? 2 : 1;
  }
};

CharsetDecoder::CharsetDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CharsetDecoder::CharsetDecoder(CharsetDecoder&& other) noexcept = default;
CharsetDecoder& CharsetDecoder::operator=(CharsetDecoder&& other) noexcept = default;
CharsetDecoder::~CharsetDecoder() = default;

// "unicode" is the system's own name for UTF-16 with the low byte first; it is compared as a whole
// (any case), as other systems have no such name to align with.
std::optional<CharsetDecoder> CharsetDecoder::OpenKnown(std::string_view name) {
  auto state = std::make_unique<State>();
  if (EqualsIgnoringAsciiCase(name, std::string_view("unicode"))) {
    state->kind = Kind::kUtf16Le;
    state->byteOrderMark = kUtf16LeMark;
    return CharsetDecoder(std::move(state));
  }
  const NamedCharset* charset = FindCharset(name);
  if (charset == nullptr) return std::nullopt;
  state->kind = charset->kind;
  state->byteOrderMark = charset->byteOrderMark;
  if (charset->codePage != 0) {
    state->codePage = CodePage::Open(charset->codePage);
    if (state->codePage == nullptr) return std::nullopt;
  }
  return CharsetDecoder(std::move(state));
}

std::string_view CharsetDecoder::ByteOrderMark() const {
  return state_->byteOrderMark;
}

bool CharsetDecoder::HasTwoByteUnits() const {
  return state_->kind == Kind::kUtf16Le || state_->kind == Kind::kUtf16Be;
}

void CharsetDecoder::Reset() {
  state_->held.clear();
  state_->jisSet = JisSet::kAscii;
}

// The bytes go in rounds of no more than the units still wanted can come from, so that a counted
// call stops near its count; each round decodes the held bytes with its own and holds back a
// character it cuts.
std::u16string CharsetDecoder::Decode(const char*& source, const char* end, std::size_t count) {
  State& state = *state_;
  const std::size_t perUnit = state.MinBytesPerUnit();
  std::u16string text;
  text.reserve(std::min(count, static_cast<std::size_t>(end - source) / perUnit + 16));
  std::string joined;
  while (text.size() < count) {
    const std::size_t room = count - text.size();
    const auto left = static_cast<std::size_t>(end - source);
    const std::size_t feed = std::min(kSourceSlice, room > left / perUnit ? left : room * perUnit);
    const bool last = feed == left;
    std::string_view bytes(source, feed);
    if (!state.held.empty()) {
      joined.assign(state.held).append(bytes);
      bytes = joined;
    }
    source += feed;
    const std::size_t taken = state.DecodeSome(bytes, last, text);
    state.held.assign(bytes.substr(taken));
    if (last) break;
  }
  if (text.capacity() - text.size() > text.size()) text.shrink_to_fit();
  return text;
}

std::size_t CharsetDecoder::PendingBytes() const {
  return state_->held.size();
}

}  // namespace vantorel::platform
