#include "app/settings.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/codepage/ascii.h"
#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using platform::IsAsciiDigit;

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

// 0 to 255 without leading zeros, which some readers take for octal.
bool IsDecimalOctet(std::string_view text) {
  if (!AllDigits(text) || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value <= 255;
}

bool IsIpv4Address(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    if (!IsDecimalOctet(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    text.remove_prefix(dot + 1);
  }
}

bool IsHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-') return false;
  }
  return true;
}

// A name whose last label is all digits can only be meant as an IPv4 address, and must be one.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  const std::string_view last = text.substr(text.rfind('.') + 1);
  if (AllDigits(last)) return IsIpv4Address(text);
  while (true) {
    const std::size_t dot = text.find('.');
    if (!IsHostLabel(text.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

// One to four hexadecimal digits.
bool IsHexGroup(std::string_view text) {
  if (text.empty() || text.size() > 4) return false;
  for (const char c : text) {
    if (platform::HexDigitValue(c) < 0) return false;
  }
  return true;
}

// How many 16-bit groups colon-separated `text` stands for (an IPv4 address at its end, when
// `mayEndInIpv4`, counting two); -1 when it is no such list. The empty text is no groups.
int GroupCount(std::string_view text, bool mayEndInIpv4) {
  if (text.empty()) return 0;
  int groups = 0;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (colon == std::string_view::npos && mayEndInIpv4 &&
        group.find('.') != std::string_view::npos) {
      return IsIpv4Address(group) ? groups + 2 : -1;
    }
    if (!IsHexGroup(group)) return -1;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    text.remove_prefix(colon + 1);
  }
}

// The textual IPv6 address: eight groups, or fewer around one "::" standing for at least one
// group of zeros, the last two groups perhaps written as an IPv4 address. No zone ("%eth0"),
// which an address could not carry unescaped.
bool IsIpv6Address(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return false;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return GroupCount(text, true) == 8;
  const std::string_view before = text.substr(0, gap);
  const std::string_view after = text.substr(gap + 2);
  if (after.find("::") != std::string_view::npos) return false;
  const int head = GroupCount(before, false);
  const int tail = GroupCount(after, true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

bool IsPort(std::string_view text) {
  if (!AllDigits(text) || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value >= 1 && value <= 65535;
}

// What the tool keeps in code page 936 must come back unchanged.
bool FitsCodePage936(std::string_view text) {
  return TextToUtf8(TextFromUtf8(text)) == text;
}

struct Field {
  std::string_view key;
  std::optional<Setting> SettingsLayer::*inLayer;
  Setting Settings::*inSettings;
  bool (*valid)(std::string_view);
  std::string_view problem;
};

constexpr std::array<Field, 3> kFields = {{
    {kResolverHostKey, &SettingsLayer::resolverHost, &Settings::resolverHost,
     IsHostWithOptionalPort,
     "not a host name or IP address with an optional port (HOST or HOST:PORT)"},
    {kAdPageKey, &SettingsLayer::adPage, &Settings::adPage, IsWebAddress,
     "not an http or https address"},
    {kSamplePageKey, &SettingsLayer::samplePage, &Settings::samplePage, IsWebAddress,
     "not an http or https address"},
}};

// The message stays on one line whatever the value holds: control characters are shown as \xNN.
std::string Problem(const Field& field, const Setting& setting) {
  std::string shown;
  for (const char c : setting.value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      shown += {'\\', 'x', kHex[u >> 4], kHex[u & 0xF]};
    } else {
      shown += c;
    }
  }
  return setting.origin + " \"" + shown + "\": " + std::string(field.problem);
}

const Settings*& Installed() {
  static const Settings* installed = nullptr;
  return installed;
}

}  // namespace

Settings BuildDefaultSettings() {
  return {
      .resolverHost = {VANTOREL_RESOLVER_HOST, "VANTOREL_RESOLVER_HOST (the build default)"},
      .adPage = {VANTOREL_AD_PAGE, "VANTOREL_AD_PAGE (the build default)"},
      .samplePage = {VANTOREL_SAMPLE_PAGE, "VANTOREL_SAMPLE_PAGE (the build default)"},
  };
}

SettingsOutcome MergeSettings(const SettingsLayer& commandLine, const SettingsLayer& file,
                              const Settings& defaults) {
  SettingsOutcome outcome;
  for (const Field& field : kFields) {
    for (const SettingsLayer* layer : {&commandLine, &file}) {
      const std::optional<Setting>& given = layer->*field.inLayer;
      if (given && !field.valid(given->value)) return {{}, Problem(field, *given)};
    }
    const std::optional<Setting>& chosen =
        (commandLine.*field.inLayer) ? commandLine.*field.inLayer : file.*field.inLayer;
    outcome.settings.*field.inSettings = chosen ? *chosen : defaults.*field.inSettings;
    const Setting& inForce = outcome.settings.*field.inSettings;
    if (!field.valid(inForce.value)) return {{}, Problem(field, inForce)};
  }
  return outcome;
}

bool IsHostWithOptionalPort(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    hasPort = !rest.empty();
    if (hasPort) port = rest.substr(1);
    if (!IsIpv6Address(host)) return false;
  } else {
    const std::size_t colon = text.find(':');
    hasPort = colon != std::string_view::npos;
    host = text.substr(0, colon);
    if (hasPort) port = text.substr(colon + 1);
    if (!IsHostName(host)) return false;
  }
  return !hasPort || IsPort(port);
}

bool IsWebAddress(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  if (!platform::EqualsIgnoringAsciiCase(scheme, std::string_view("http")) &&
      !platform::EqualsIgnoringAsciiCase(scheme, std::string_view("https"))) {
    return false;
  }
  const std::string_view rest = text.substr(colon + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  if (!IsHostWithOptionalPort(rest.substr(0, authorityEnd))) return false;
  for (const char c : rest) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return FitsCodePage936(text);
}

std::string SettingsFileText(const Settings& settings) {
  std::string text = "[vantorel]\n";
  for (const Field& field : kFields) {
    const Setting& setting = settings.*field.inSettings;
    // The file's reader takes a backslash for the start of an escape.
    std::string value;
    for (const char c : setting.value) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    text += "# " + setting.origin + "\n" + std::string(field.key) + "=" + value + "\n";
  }
  return text;
}

const Settings& SettingsInForce() {
  static const Settings defaults = BuildDefaultSettings();
  const Settings* installed = Installed();
  return installed != nullptr ? *installed : defaults;
}

ScopedSettings::ScopedSettings(const Settings& settings)
    : settings_(settings), previous_(std::exchange(Installed(), &settings_)) {}

ScopedSettings::~ScopedSettings() {
  Installed() = previous_;
}

}  // namespace vantorel
