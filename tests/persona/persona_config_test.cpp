#include "persona/persona_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "persona/settings_summary.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "tests/support/posix/unprivileged.h"
#endif

namespace quillwave {

// Readable failure output for whole-config comparisons.
void PrintTo(const PersonaConfig& c, std::ostream* os) {
  *os << "{proxy=" << c.proxyServer << " noLeak=" << c.webrtcNoLeak << " fakeIp=" << c.webrtcFakePublicIpGiven
      << " onFail=" << c.onProxyFail << " auto=" << c.autoGeo << c.autoLang << c.autoTimezone << " has=" << c.hasGeoLat
      << c.hasGeoLng << c.hasLang << c.hasAcceptLanguage << c.hasTimezoneOverride
      << " closeTabs=" << c.closePreviousTabs << " start=" << c.startPage.substr(0, 40) << " cdp=" << c.cdpTcpPort
      << " machine=" << c.hasDeviceMemory << c.hasHardwareConcurrency << c.hasSpeechVoices << " reset=";
  for (const auto& [k, v] : c.granularStorageReset) *os << k << ":" << v << ",";
  *os << " webgl=" << c.webglProfile << "}";
}

namespace {

using test::ScopedTempDir;
using test::WriteTextFile;

struct ConfigCase {
  std::string text;
  std::function<void(PersonaConfig&)> expect;  // applied to the defaults
};

TEST(ParsePersonaConfigTest, ReadsEachKeyIntoItsField) {
  const std::vector<ConfigCase> cases = {
      {"", [](PersonaConfig&) {}},
      {"not json at all", [](PersonaConfig&) {}},
      {R"({"proxy-server": "", "chrome-command-line": {"--proxy-server": "socks5://10.0.0.1:1080"}})",
       [](PersonaConfig& c) { c.proxyServer = "socks5://10.0.0.1:1080"; }},
      {R"({"proxy-server": "socks5://a:1", "chrome-command-line": {"--proxy-server": "socks5://b:2"}})",
       [](PersonaConfig& c) { c.proxyServer = "socks5://a:1"; }},
      {R"({"chrome-command-line": {"--proxy-server": 5}})", [](PersonaConfig&) {}},
      {R"({"chrome-command-line": {"--x": 1}, "--proxy-server": "outside"})", [](PersonaConfig&) {}},
      {R"({"chrome-command-line": {"--proxy-server": "socks5://b:2")", [](PersonaConfig&) {}},
      {R"({"proxy-server": "socks5://u:p\/w@h:1"})", [](PersonaConfig& c) { c.proxyServer = "socks5://u:p/w@h:1"; }},
      {R"({"webrtc-no-leak": "1"})", [](PersonaConfig& c) { c.webrtcNoLeak = true; }},
      {R"({"webrtc-no-leak": 1})", [](PersonaConfig& c) { c.webrtcNoLeak = true; }},
      {R"({"webrtc-no-leak": true})", [](PersonaConfig& c) { c.webrtcNoLeak = true; }},
      {R"({"webrtc-no-leak": "yes", "auto-geo": True, "auto-lang": 2})", [](PersonaConfig&) {}},
      {R"({"webrtc-fake-public-ip": ""})", [](PersonaConfig&) {}},
      {R"({"webrtc-fake-public-ip": null})", [](PersonaConfig&) {}},
      {R"({"webrtc-fake-public-ip": "203.0.113.9"})", [](PersonaConfig& c) { c.webrtcFakePublicIpGiven = true; }},
      {R"({"on-proxy-fail": "Fallback"})", [](PersonaConfig&) {}},
      {R"({"on-proxy-fail": "fallback"})", [](PersonaConfig& c) { c.onProxyFail = "fallback"; }},
      {R"({"on-proxy-fail": "block"})", [](PersonaConfig&) {}},
      {R"({"start-page": "chrome://version", "close-previous-tabs": false})",
       [](PersonaConfig& c) {
         c.startPage = "chrome://version";
         c.closePreviousTabs = true;
       }},
      {R"({"close-previous-tabs": "true"})", [](PersonaConfig& c) { c.closePreviousTabs = true; }},
      {R"({"lang": null})", [](PersonaConfig& c) { c.hasLang = true; }},
      {R"({"chrome-command-line": {"lang": "x"}})", [](PersonaConfig& c) { c.hasLang = true; }},
      {R"({"language": "de"})", [](PersonaConfig&) {}},
      {R"({"auto-lang": true, "lang": "de", "accept-language": "de"})",
       [](PersonaConfig& c) { c.autoLang = c.hasLang = c.hasAcceptLanguage = true; }},
      {R"({"auto-lang": true, "lang": "de"})", [](PersonaConfig& c) { c.autoLang = c.hasLang = true; }},
      {R"({"auto-geo": 1, "auto-timezone": "true", "geo-lat": 1, "geo-lng": 2, "timezone-override": ""})",
       [](PersonaConfig& c) {
         c.autoGeo = c.autoTimezone = true;
         c.hasGeoLat = c.hasGeoLng = c.hasTimezoneOverride = true;
       }},
      {R"({"device-memory": 8, "hardware-concurrency": null, "speech-voices": []})",
       [](PersonaConfig& c) { c.hasDeviceMemory = c.hasHardwareConcurrency = c.hasSpeechVoices = true; }},
      {R"({"cdp-tcp-port": "9222"})", [](PersonaConfig& c) { c.cdpTcpPort = "9222"; }},
      {R"({"cdp-tcp-port": 9222})", [](PersonaConfig&) {}},
      {R"({"webgl-profile": "intel-uhd"})", [](PersonaConfig& c) { c.webglProfile = "intel-uhd"; }},
      {R"({"granular-storage-reset": {"cookies": true, "local_storage": false, "local-storage": true,
           "cache_storage": "true"}})",
       [](PersonaConfig& c) {
         c.granularStorageReset = {{"cookies", true}, {"local_storage", false}};
       }},
  };
  for (const auto& c : cases) {
    PersonaConfig expected;
    c.expect(expected);
    EXPECT_EQ(ParsePersonaConfig(c.text), expected) << c.text;
  }
}

TEST(ParsePersonaConfigTest, ByteOrderMarkChangesNothing) {
  const std::string text = R"({"proxy-server": "socks5://h:1", "auto-lang": true, "lang": "de",)"
                           R"( "granular-storage-reset": {"websql": true}})";
  EXPECT_EQ(ParsePersonaConfig("\xEF\xBB\xBF" + text), ParsePersonaConfig(text));
  EXPECT_EQ(BuildSettingsSummary("\xEF\xBB\xBF" + text).overrides, BuildSettingsSummary(text).overrides);
}

TEST(LoadPersonaConfigTest, UnreadablePathsGiveDefaults) {
  ScopedTempDir dir;
  EXPECT_EQ(LoadPersonaConfig(L""), PersonaConfig{});
  EXPECT_EQ(LoadPersonaConfig(dir.wpath() + platform::kPathSeparator + L"missing.json"), PersonaConfig{});
  EXPECT_EQ(LoadPersonaConfig(dir.wpath()), PersonaConfig{});  // a directory
}

#ifndef _WIN32
// Root reads anything, so the check runs as nobody; a FIFO must not block.
TEST(LoadPersonaConfigTest, UnreadableFileOrFifoGivesDefaults) {
  ScopedTempDir dir;
  const std::wstring locked = dir.wpath() + L"/command-line.json";
  const std::wstring fifo = dir.wpath() + L"/fifo.json";
  WriteTextFile(dir.path() / "command-line.json", R"({"auto-lang": true, "start-page": "x"})");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir.path() / "command-line.json").c_str(), 0200), 0);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0666), 0);
  EXPECT_EQ(test::RunUnprivileged([&] {
              std::string report;
              if (!(LoadPersonaConfig(locked) == PersonaConfig{})) report += "the unreadable file was read; ";
              if (!(LoadPersonaConfig(fifo) == PersonaConfig{})) report += "the FIFO was read; ";
              return report;
            }),
            "");
}
#endif

TEST(LoadPersonaConfigTest, ReadsFileBytesUnchanged) {
  ScopedTempDir dir;
  // CR LF line ends and a Ctrl-Z byte must not cut or alter what is read.
  WriteTextFile(dir.path() / "command-line.json",
                "{\r\n\"start-page\": \"a\x1A"
                "b\",\r\n\"webgl-profile\": \"p\xC3\xA9\"\r\n}\r\n");
  const PersonaConfig config = LoadPersonaConfig(dir.wpath() + platform::kPathSeparator + L"command-line.json");
  EXPECT_EQ(config.startPage,
            "a\x1A"
            "b");
  EXPECT_EQ(config.webglProfile, "p\xC3\xA9");
  EXPECT_TRUE(config.closePreviousTabs);
}

TEST(LoadPersonaConfigTest, SixteenMegabyteValueLoadsQuickly) {
  // Escapes, slashes and multi-byte text in a value far beyond any stack a
  // recursive matcher could use.
  const std::string raw_chunk = R"(abc\"def\\ghi\/)"
                                "\xC3\xA9 ";
  const std::string decoded_chunk = "abc\"def\\ghi/\xC3\xA9 ";
  std::string raw;
  std::string decoded;
  raw.reserve(17u * 1024 * 1024);
  decoded.reserve(17u * 1024 * 1024);
  while (raw.size() < 16u * 1024 * 1024) {
    raw += raw_chunk;
    decoded += decoded_chunk;
  }
  const std::string text = R"({"proxy-server": "socks5://10.0.0.1:1080", "start-page": ")" + raw +
                           R"(", "auto-lang": true, "granular-storage-reset": {"cookies": true},)"
                           R"( "cdp-tcp-port": "9222"})";
  ScopedTempDir dir;
  WriteTextFile(dir.path() / "command-line.json", text);
  const std::wstring path = dir.wpath() + platform::kPathSeparator + L"command-line.json";

  const auto start = std::chrono::steady_clock::now();
  const PersonaConfig config = LoadPersonaConfig(path);
  const SettingsSummary summary = BuildSettingsSummary(text);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(config.startPage == decoded) << "start page of " << config.startPage.size() << " bytes";
  EXPECT_EQ(config.proxyServer, "socks5://10.0.0.1:1080");
  EXPECT_TRUE(config.autoLang);
  EXPECT_FALSE(config.hasLang);
  EXPECT_EQ(config.granularStorageReset, (BoolMap{{"cookies", true}}));
  EXPECT_EQ(config.cdpTcpPort, "9222");
  ASSERT_EQ(summary.overrides.size(), 5u);
  EXPECT_EQ(summary.overrides[4].label, L"start-page" + std::wstring(12, L' '));
  EXPECT_EQ(summary.overrides[4].value,
            LR"(abc\"def\\ghi\/)"
            L"\u00e9 "
            LR"(abc\"def\\ghi\/)"
            L"\u2026");
  // Linear reading takes a fraction of a second; a reader that backtracks
  // or rescans would take minutes. The margin keeps a loaded machine green.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(LocateConfigFileTest, PrefersUserDataDirFileElseDefault) {
  ScopedTempDir dir;
  const std::wstring empty_dir = dir.wpath() + platform::kPathSeparator + L"empty";
  const std::wstring profile_dir = dir.wpath() + platform::kPathSeparator + L"profile";
  WriteTextFile(dir.path() / "empty" / "other.json", "{}");
  WriteTextFile(dir.path() / "profile" / "command-line.json", "{}");

  const std::wstring folder = dir.wpath() + platform::kPathSeparator + L"Corvane" + platform::kPathSeparator;
  EXPECT_EQ(LocateConfigFile(profile_dir, folder), profile_dir + platform::kPathSeparator + L"command-line.json");
  EXPECT_EQ(LocateConfigFile(empty_dir, folder), folder + L"command-line.json");
  EXPECT_EQ(LocateConfigFile(L"", folder), folder + L"command-line.json");
  EXPECT_EQ(LocateConfigFile(L"", L""), L"");
  EXPECT_EQ(DefaultConfigPath(L""), L"");
}

SummaryRow Row(const std::wstring& label, const std::wstring& value) { return {label, value}; }

// A password never reaches the screen or a record; the rest of the text does.
TEST(MaskProxyPasswordTest, HidesOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"socks5://u:p@127.0.0.1:1080", "socks5://u:***@127.0.0.1:1080"},
      {"socks5://u:p@ss:w@h:1", "socks5://u:***@h:1"},  // the last '@' ends the user part
      {"socks5://u:@h:1", "socks5://u:***@h:1"},
      {"socks5://u@h:1", "socks5://u@h:1"},
      {"socks5://h:1", "socks5://h:1"},
      {"u:p@h:1", "u:***@h:1"},
      {"", ""},
  };
  for (const auto& [proxy, shown] : cases) EXPECT_EQ(MaskProxyPassword(proxy), shown) << proxy;
  const SettingsSummary summary = BuildSettingsSummary(
      R"({"proxy-server": "socks5://u:secret@h:1", "chrome-command-line": {"--proxy-server": "socks5://v:pw@h:2"}})");
  ASSERT_EQ(summary.overrides.size(), 1u);
  EXPECT_EQ(summary.overrides[0].value, L"socks5://u:***@h:1");
  ASSERT_EQ(summary.switches.size(), 1u);
  EXPECT_EQ(summary.switches[0].value, L"socks5://v:***@h:2");
}

TEST(BuildSettingsSummaryTest, ListsTruthyMembersSortedAndWalksSwitchObject) {
  const SettingsSummary summary =
      BuildSettingsSummary(R"({"_comment": "x", "lang": "de", "geo-lat": 0, "auto-lang": true,)"
                           R"( "chrome-command-line": {"--b": false, "_--c": "on", "--a": true}})");
  EXPECT_EQ(summary.overrides, (std::vector<SummaryRow>{Row(L"auto-lang", L"true"), Row(L"lang     ", L"de")}));
  EXPECT_EQ(summary.switches, (std::vector<SummaryRow>{Row(L"--a ", L"true"), Row(L"_--c", L"on")}));
}

TEST(BuildSettingsSummaryTest, SwitchObjectMustBeAnObjectAndLastOneWins) {
  for (const std::string value : {R"("--a")", R"(["--a"])", "true"}) {
    const SettingsSummary summary = BuildSettingsSummary(R"({"chrome-command-line": )" + value + R"(, "x": 1})");
    EXPECT_EQ(summary.overrides, (std::vector<SummaryRow>{Row(L"x", L"1")})) << value;
    EXPECT_TRUE(summary.switches.empty()) << value;
  }
  const SettingsSummary summary =
      BuildSettingsSummary(R"({"chrome-command-line": {"--a": 1}, "chrome-command-line": {"--b": 1}})");
  EXPECT_TRUE(summary.overrides.empty());
  EXPECT_EQ(summary.switches, (std::vector<SummaryRow>{Row(L"--b", L"1")}));
}

TEST(BuildSettingsSummaryTest, SortsKeysByUnsignedBytes) {
  const SettingsSummary summary =
      BuildSettingsSummary("{\"\xC3\xA9t\xC3\xA9\": 1, \"z\": 1, \"ab\": 1, \"a\": 1, \"B\": 1, \"\": 1}");
  std::vector<std::wstring> labels;
  for (const auto& row : summary.overrides) labels.push_back(row.label);
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"B    ", L"a    ", L"ab   ", L"z    ", L"\u00e9t\u00e9"}));
  // Labels are as wide as the longest key, up to 28 columns; a longer key is cut with an ellipsis.
  const std::vector<SummaryRow> rows = MakeSummaryRows({{std::string(30, 'k'), "1"}, {"a", "2"}});
  EXPECT_EQ(rows[0].label, std::wstring(27, L'k') + L"\u2026");
  EXPECT_EQ(rows[1].label, L"a" + std::wstring(27, L' '));
}

// The window's room bounds the list: the smallest keys stay, a later entry
// of a key replaces its value, and "… N more" counts each other key once.
TEST(BuildSettingsSummaryTest, KeepsTheSmallestKeysAndCountsTheRestOnce) {
  const SettingsSummary summary =
      BuildSettingsSummary(R"({"e": 1, "c": 1, "a": 1, "d": 1, "e": 2, "a": "x", "b": 1, "d": 0})", 3);
  EXPECT_EQ(summary.overrides, (std::vector<SummaryRow>{Row(L"a", L"x"), Row(L"b", L"1"), Row(L"\u2026 3 more", L"")}));
  EXPECT_EQ(summary.overrides_left_out, 3u);  // c, d and e
  EXPECT_EQ(BuildSettingsSummary(R"({"b": 1, "a": 1, "b": 2})", 2).overrides,
            (std::vector<SummaryRow>{Row(L"a", L"1"), Row(L"b", L"2")}));
  // A key larger than every one kept, on a full list, is counted too.
  EXPECT_EQ(BuildSettingsSummary(R"({"a": 1, "b": 1, "z": 1})", 2).overrides,
            (std::vector<SummaryRow>{Row(L"a", L"1"), Row(L"\u2026 2 more", L"")}));
  // Text before the object, with a brace in a string, is passed over.
  EXPECT_EQ(BuildSettingsSummary(R"("\"{" {"a": 1})").overrides, (std::vector<SummaryRow>{Row(L"a", L"1")}));
  // Two keys left out whose hashes agree in the half the table keeps are counted as two.
  EXPECT_EQ(BuildSettingsSummary(R"({"a": 1, "b": 1, "k44410": 1, "k50782": 2})", 2).overrides,
            (std::vector<SummaryRow>{Row(L"a", L"1"), Row(L"\u2026 3 more", L"")}));
}

TEST(BuildSettingsSummaryTest, EmptyTextGivesEmptyLists) {
  const SettingsSummary summary = BuildSettingsSummary("");
  EXPECT_TRUE(summary.overrides.empty());
  EXPECT_TRUE(summary.switches.empty());
}

}  // namespace
}  // namespace quillwave
