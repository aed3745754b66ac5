#include "discovery/discovery_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/version.h"
#include "discovery/endpoints.h"
#include "platform/encoding.h"
#include "report/error_record.h"
#include "tests/support/temp_dir.h"

namespace quillwave {
namespace {

using test::ReadTextFile;
using test::ScopedTempDir;
using test::WriteTextFile;

const std::string kDash = "\xE2\x80\x94";      // U+2014
const std::string kEllipsis = "\xE2\x80\xA6";  // U+2026
const std::string kPrimaryHost = endpoints::kPrimaryHost;
const std::string kSecondaryHost = endpoints::kSecondaryHost;
const std::string kSecondaryLabel = endpoints::kSecondaryLabel;
const std::string kTertiaryHost = endpoints::kTertiaryHost;
const std::string kPrimaryUrl = "http://" + std::string(endpoints::kPrimaryIp) + ":" +
                                std::to_string(endpoints::kPrimaryPort) + "/geo";
const std::string kSecondaryUrl = "https://" + kSecondaryHost + "/geoip?format=json";
const std::string kTertiaryUrl = "https://" + kTertiaryHost + "/myip";
const std::string kProxy = "socks5://u:p@127.0.0.1:1080";

ProbeOutcome Answer(std::string ip, std::string country = "", std::string timezone = "", std::string latitude = "",
                    std::string longitude = "", std::int64_t elapsed_ms = 140) {
  ProbeOutcome outcome;
  outcome.ip = std::move(ip);
  outcome.curl_exit_code = 0;
  outcome.elapsed_ms = elapsed_ms;
  outcome.country_code = std::move(country);
  outcome.timezone = std::move(timezone);
  outcome.latitude = std::move(latitude);
  outcome.longitude = std::move(longitude);
  return outcome;
}

ProbeOutcome Failure(std::string code, std::int32_t exit_code = 7, std::int64_t elapsed_ms = 30) {
  ProbeOutcome outcome;
  outcome.curl_exit_code = exit_code;
  outcome.elapsed_ms = elapsed_ms;
  outcome.message = "failed: " + code;
  outcome.error_code = std::move(code);
  return outcome;
}

PersonaConfig Persona(void (*arrange)(PersonaConfig&) = nullptr) {
  PersonaConfig persona;
  persona.proxyServer = kProxy;
  persona.onProxyFail = "fallback";
  if (arrange) arrange(persona);
  return persona;
}

// The expected log lines: one per probe, pause and post, in order. A step
// post shows the step as the window would paint it at that moment.
std::string Probe(const std::string& url) { return "probe " + kProxy + " " + url; }
std::string Step(int index, const std::string& flags, const std::string& detail) {
  return "step " + std::to_string(index) + flags + ": " + detail;
}
const std::string kContacting = Step(1, "", "contacting " + kPrimaryHost + " via SOCKS5" + kEllipsis);
const std::string kTryingSecondary =
    Step(1, "", kPrimaryHost + " failed " + kDash + " trying " + kSecondaryHost + kEllipsis);
const std::string kTryingTertiary =
    Step(1, "", kSecondaryLabel + " failed " + kDash + " trying " + kTertiaryHost + kEllipsis);
const std::string kPersonaDone = Step(0, " done", "socks5://u:***@127.0.0.1:1080");  // no password on screen

class DiscoveryWorkerTest : public ::testing::Test {
 protected:
  // Every run starts from what the launcher hands a fresh worker.
  void Run(const PersonaConfig& persona, std::deque<ProbeOutcome> answers, std::wstring record_path = L"") {
    session_ = std::make_shared<Session>();
    ResetProgressSteps(session_->steps);
    log_.clear();
    answers_ = std::move(answers);
    DiscoveryContext context;
    context.probe = [this](const std::string& proxy, const std::string& url, const platform::Cancellation&) {
      Record("probe " + proxy + " " + url);
      if (answers_.empty()) {
        ADD_FAILURE() << "unexpected probe of " << url;
        return Failure(kInternal);
      }
      ProbeOutcome outcome = answers_.front();
      answers_.pop_front();
      return outcome;
    };
    context.pause = [this](std::chrono::milliseconds duration, const platform::Cancellation&) {
      Record("pause " + std::to_string(duration.count()));
    };
    context.post = [this](ProgressMessage message, std::size_t index) {
      if (message == ProgressMessage::kClose) {
        Record(index == 0 ? "close" : "close with " + std::to_string(index));
        return;
      }
      ASSERT_EQ(message, ProgressMessage::kStep);
      ASSERT_LT(index, 4u);
      // Taking the lock here also proves the worker does not post while holding it.
      const ProgressStep step = SnapshotProgressSteps(session_->steps)[index];
      Record(Step(static_cast<int>(index), Flags(step), Narrow(step.detail)));
    };
    context.steps = &session_->steps;
    context.result = &session_->result;
    context.cancel = &session_->cancel;
    RunDiscovery(std::make_unique<DiscoveryRequest>(DiscoveryRequest{persona, std::move(record_path)}), context);
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted answers left unused";
  }

  static std::string Flags(const ProgressStep& step) {
    switch (step.state) {
      case StepState::kDone:
        return " done";
      case StepState::kFailed:
        return " failed";
      case StepState::kPending:
        break;
    }
    return "";
  }

  void Record(std::string event) {
    if (event == abort_on_) session_->result.aborted.exchange(true);  // the user closes the window now
    log_.push_back(std::move(event));
  }

  // The UTF-16 fields, narrowed for readable comparison.
  std::string Derived() const {
    return "ip=" + Narrow(session_->result.webrtc_public_ip) + " tz=" + Narrow(session_->result.timezone_override) +
           " lang=" + Narrow(session_->result.lang) + " accept=" + Narrow(session_->result.accept_language) +
           " lat=" + Narrow(session_->result.geo_lat) + " lng=" + Narrow(session_->result.geo_lng);
  }

  // What the launcher's session holds for the lookup.
  struct Session {
    ProgressSteps steps;
    DiscoveryResult result;
    platform::Cancellation cancel;
  };
  std::shared_ptr<Session> session_;
  std::deque<ProbeOutcome> answers_;
  std::vector<std::string> log_;
  std::string abort_on_;
};

const std::string kNothingDerived = "ip= tz= lang= accept= lat= lng=";

TEST(DiscoveryEndpoints, UrlsAndProviderNames) {
  EXPECT_EQ(PrimaryUrl(), kPrimaryUrl);
  EXPECT_EQ(SecondaryUrl(), kSecondaryUrl);
  EXPECT_EQ(TertiaryUrl(), kTertiaryUrl);
  const struct {
    std::string url;
    std::string provider;
  } cases[] = {
      {kPrimaryUrl, kPrimaryHost},          {kTertiaryUrl, kTertiaryHost}, {kSecondaryUrl, kSecondaryLabel},
      {kPrimaryUrl + "/", kSecondaryLabel}, {"", kSecondaryLabel},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_for_url(c.url), c.provider) << c.url;
}

// Whole runs: the cascade, every narrated text and flag, each post and pause.
TEST_F(DiscoveryWorkerTest, NarratesEachWayARunCanEnd) {
  const struct {
    const char* name;
    PersonaConfig persona;
    std::deque<ProbeOutcome> answers;
    std::vector<std::string> log;
  } cases[] = {
      {"primary answers",
       Persona([](PersonaConfig& p) { p.autoTimezone = p.autoLang = true; }),
       {Answer("203.0.113.7", "DE", "Europe/Berlin")},
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), Step(1, " done", "203.0.113.7"), "pause 180",
        Step(2, " done", "tz=Europe/Berlin lang=de-DE"), "pause 120", Step(3, " done", ""), "pause 80", "close"}},
      {"secondary answers",
       Persona([](PersonaConfig& p) { p.autoGeo = true; }),
       {Failure(kProxyTimeout, 28), Answer("203.0.113.8", "FR", "Europe/Paris", "48.85", "2.35")},
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), kTryingSecondary, Probe(kSecondaryUrl),
        Step(1, " done", "203.0.113.8"), "pause 180", Step(2, " done", "lat=48.85 lng=2.35"), "pause 120",
        Step(3, " done", ""), "pause 80", "close"}},
      {"tertiary answers",
       Persona([](PersonaConfig& p) { p.webrtcNoLeak = true; }),
       {Failure(kProxyTimeout, 28), Failure(kDiscoveryHttpError, 0), Answer("2001:db8::1")},
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), kTryingSecondary, Probe(kSecondaryUrl),
        kTryingTertiary, Probe(kTertiaryUrl), Step(1, " done", "2001:db8::1"), "pause 180",
        Step(2, " done", "ip=2001:db8::1"), "pause 120", Step(3, " done", ""), "pause 80", "close"}},
      {"all fail, fallback",
       Persona(),
       {Failure(kProxyUnreachable), Failure(kProxyUnreachable), Failure(kProxyAuthFailed, 56)},
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), kTryingSecondary, Probe(kSecondaryUrl),
        kTryingTertiary, Probe(kTertiaryUrl),
        Step(1, " failed", "WARN: PROXY_AUTH_FAILED " + kDash + " chrome will fall back"), "pause 180",
        Step(2, " done", "none (passthrough)"), "pause 120", Step(3, " done", ""), "pause 80", "close"}},
      {"all fail, block",
       Persona([](PersonaConfig& p) {
         p.onProxyFail = "block";
         p.autoLang = true;
       }),
       {Failure(kProxyUnreachable), Failure(kProxyTimeout, 28)},
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), kTryingSecondary, Probe(kSecondaryUrl),
        Step(1, " failed", "BLOCKED: PROXY_TIMEOUT"), "pause 2500",
        Step(2, " failed", "skipped " + kDash + " engine launch blocked"), "pause 120",
        Step(3, " failed", "aborted (exit 42)"), "pause 80", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.persona, c.answers);
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(session_->result.blocked.load(), c.persona.onProxyFail == "block");
    EXPECT_FALSE(session_->result.aborted.load());
  }
}

// Only "block" exactly refuses the launch; anything else falls back.
TEST_F(DiscoveryWorkerTest, OnlyTheExactBlockPolicyBlocks) {
  for (const char* policy : {"Block", "block ", "", "fallback"}) {
    PersonaConfig persona = Persona([](PersonaConfig& p) { p.autoGeo = true; });
    persona.onProxyFail = policy;
    Run(persona, {Failure(kProxyUnreachable), Failure(kProxyUnreachable)});
    EXPECT_FALSE(session_->result.blocked.load()) << policy;
  }
}

// The tertiary answer carries nothing to derive a locale from.
TEST_F(DiscoveryWorkerTest, AsksTheTertiaryEndpointOnlyWithoutAutoDerivation) {
  const struct {
    const char* name;
    void (*arrange)(PersonaConfig&);
    bool tertiary;
  } cases[] = {
      {"none", [](PersonaConfig& p) { p.webrtcNoLeak = true; }, true},
      {"auto-geo", [](PersonaConfig& p) { p.autoGeo = true; }, false},
      {"auto-lang", [](PersonaConfig& p) { p.autoLang = true; }, false},
      {"auto-timezone", [](PersonaConfig& p) { p.autoTimezone = true; }, false},
  };
  for (const auto& c : cases) {
    std::deque<ProbeOutcome> answers = {Failure(kProxyUnreachable), Failure(kProxyUnreachable)};
    if (c.tertiary) answers.push_back(Failure(kProxyUnreachable));
    Run(Persona(c.arrange), answers);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), Probe(kTertiaryUrl)), c.tertiary ? 1 : 0) << c.name;
    EXPECT_EQ(session_->result.provider, c.tertiary ? kTertiaryHost : kSecondaryLabel) << c.name;
  }
}

TEST_F(DiscoveryWorkerTest, ResultAfterSuccessSumsEveryProbe) {
  Run(Persona([](PersonaConfig& p) { p.autoGeo = p.autoLang = p.autoTimezone = p.webrtcNoLeak = true; }),
      {Failure(kProxyTimeout, 28, 10012), Answer("203.0.113.8", "BE", "Europe/Brussels", "50.85", "4.35", 250)});
  EXPECT_EQ(session_->result.egress_ip, "203.0.113.8");
  EXPECT_EQ(session_->result.country_code, "BE");
  EXPECT_EQ(session_->result.timezone, "Europe/Brussels");
  EXPECT_EQ(session_->result.provider, kSecondaryLabel);
  EXPECT_EQ(session_->result.elapsed_ms, 10262);
  EXPECT_EQ(Derived(),
            "ip=203.0.113.8 tz=Europe/Brussels lang=fr-BE accept=fr-BE,fr;q=0.9,nl;q=0.8,en;q=0.7 "
            "lat=50.85 lng=4.35");
  EXPECT_EQ(log_[log_.size() - 5], Step(2, " done", "ip=203.0.113.8 tz=Europe/Brussels lang=fr-BE lat=50.85 lng=4.35"));
}

// A failed answer may still carry a country and zone: they are reported, never applied.
TEST_F(DiscoveryWorkerTest, ResultAfterFailureHoldsOnlyTheReport) {
  ProbeOutcome no_ip = Failure(kDiscoveryHttpError, 0, 400);
  no_ip.country_code = "DE";
  no_ip.timezone = "Europe/Berlin";
  no_ip.latitude = "52.5";
  no_ip.longitude = "13.4";
  Run(Persona([](PersonaConfig& p) { p.autoGeo = p.autoLang = p.autoTimezone = p.webrtcNoLeak = true; }),
      {Failure(kProxyTimeout, 28, 10012), no_ip});
  EXPECT_EQ(session_->result.egress_ip, "");
  EXPECT_EQ(session_->result.country_code, "DE");
  EXPECT_EQ(session_->result.timezone, "Europe/Berlin");
  EXPECT_EQ(session_->result.provider, kSecondaryLabel);
  EXPECT_EQ(session_->result.elapsed_ms, 10412);
  EXPECT_EQ(Derived(), kNothingDerived);
}

TEST_F(DiscoveryWorkerTest, DerivesOnlyWhatThePersonaAsksForAndDoesNotSet) {
  const ProbeOutcome full = Answer("203.0.113.7", "DE", "Europe/Berlin", "52.52", "13.40");
  const struct {
    const char* name;
    void (*arrange)(PersonaConfig&);
    ProbeOutcome answer;
    std::string derived;
    std::string summary;
  } cases[] = {
      {"nothing asked", [](PersonaConfig&) {}, full, kNothingDerived, "none (passthrough)"},
      {"webrtc", [](PersonaConfig& p) { p.webrtcNoLeak = true; }, full,
       "ip=203.0.113.7 tz= lang= accept= lat= lng=", "ip=203.0.113.7"},
      {"webrtc given", [](PersonaConfig& p) { p.webrtcNoLeak = p.webrtcFakePublicIpGiven = true; }, full,
       kNothingDerived, "none (passthrough)"},
      {"geo", [](PersonaConfig& p) { p.autoGeo = true; }, full, "ip= tz= lang= accept= lat=52.52 lng=13.40",
       "lat=52.52 lng=13.40"},
      {"geo, lat given", [](PersonaConfig& p) { p.autoGeo = p.hasGeoLat = true; }, full,
       "ip= tz= lang= accept= lat= lng=13.40", "lng=13.40"},
      {"geo, lng given", [](PersonaConfig& p) { p.autoGeo = p.hasGeoLng = true; }, full,
       "ip= tz= lang= accept= lat=52.52 lng=", "lat=52.52"},
      {"geo, no longitude", [](PersonaConfig& p) { p.autoGeo = true; }, Answer("203.0.113.7", "DE", "", "52.52"),
       kNothingDerived, "none (passthrough)"},
      {"lang", [](PersonaConfig& p) { p.autoLang = true; }, full,
       "ip= tz= lang=de-DE accept=de-DE,de;q=0.9,en;q=0.8 lat= lng=", "lang=de-DE"},
      {"lang, unknown country", [](PersonaConfig& p) { p.autoLang = true; }, Answer("203.0.113.7", "MA"),
       "ip= tz= lang=en-US accept=en-US,en;q=0.9 lat= lng=", "lang=en-US"},
      {"lang, no country", [](PersonaConfig& p) { p.autoLang = true; }, Answer("203.0.113.7"), kNothingDerived,
       "none (passthrough)"},
      {"lang given", [](PersonaConfig& p) { p.autoLang = p.hasLang = true; }, full,
       "ip= tz= lang= accept=de-DE,de;q=0.9,en;q=0.8 lat= lng=", "none (passthrough)"},
      {"accept-language given", [](PersonaConfig& p) { p.autoLang = p.hasAcceptLanguage = true; }, full,
       "ip= tz= lang=de-DE accept= lat= lng=", "lang=de-DE"},
      {"timezone", [](PersonaConfig& p) { p.autoTimezone = true; }, full,
       "ip= tz=Europe/Berlin lang= accept= lat= lng=", "tz=Europe/Berlin"},
      {"timezone given", [](PersonaConfig& p) { p.autoTimezone = p.hasTimezoneOverride = true; }, full, kNothingDerived,
       "none (passthrough)"},
      {"timezone, none answered", [](PersonaConfig& p) { p.autoTimezone = true; }, Answer("203.0.113.7", "DE"),
       kNothingDerived, "none (passthrough)"},
      {"values given but nothing asked",
       [](PersonaConfig& p) {
         p.hasGeoLat = p.hasGeoLng = p.hasLang = p.hasAcceptLanguage = p.hasTimezoneOverride = true;
       },
       full, kNothingDerived, "none (passthrough)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run(Persona(c.arrange), {c.answer});
    EXPECT_EQ(Derived(), c.derived);
    EXPECT_EQ(log_.at(6), Step(2, " done", c.summary));
  }
}

// The user closes the window at different moments: the worker stops at the
// next checkpoint, touches no later step and posts no close.
TEST_F(DiscoveryWorkerTest, StopsAtEachCheckpointAfterTheWindowCloses) {
  const struct {
    const char* name;
    std::string abort_on;
    std::vector<std::string> log;
  } cases[] = {
      {"after step 0", "pause 120", {kPersonaDone, "pause 120"}},
      {"during the probe",
       Probe(kPrimaryUrl),
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), Step(1, " done", "203.0.113.7")}},
      {"after step 1",
       "pause 180",
       {kPersonaDone, "pause 120", kContacting, Probe(kPrimaryUrl), Step(1, " done", "203.0.113.7"), "pause 180",
        Step(2, " done", "tz=Europe/Berlin"), "pause 120"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    abort_on_ = c.abort_on;
    const bool probes = c.log.size() > 2;
    Run(Persona([](PersonaConfig& p) { p.autoTimezone = true; }),
        probes ? std::deque<ProbeOutcome>{Answer("203.0.113.7", "DE", "Europe/Berlin")} : std::deque<ProbeOutcome>{});
    EXPECT_EQ(log_, c.log);
    // Steps no post announced are still as the window was given them.
    const auto steps = SnapshotProgressSteps(session_->steps);
    for (int i = 0; i < 4; ++i) {
      const std::string prefix = "step " + std::to_string(i);
      const bool announced = std::any_of(log_.begin(), log_.end(), [&](const std::string& line) {
        return line.compare(0, prefix.size(), prefix) == 0;
      });
      if (!announced) {
        EXPECT_TRUE(steps[i].detail.empty() && steps[i].state == StepState::kPending) << prefix;
      }
    }
  }
}

class ErrorRecordFileTest : public DiscoveryWorkerTest {
 protected:
  ScopedTempDir dir_;
  std::filesystem::path record_ = dir_.path() / kErrorRecordName;

  std::string RecordWithoutTime() {
    std::string text = ReadTextFile(record_);
    const std::regex ts("\"ts\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"");
    EXPECT_TRUE(std::regex_search(text, ts)) << text;
    return std::regex_replace(text, ts, "\"ts\":\"TS\"");
  }
};

TEST_F(ErrorRecordFileTest, AnEarlierRecordIsRemovedEvenWhenThisRunSucceeds) {
  WriteTextFile(record_, "{\"old\":1}\n");
  Run(Persona([](PersonaConfig& p) { p.autoLang = true; }), {Answer("203.0.113.7", "DE")}, record_.wstring());
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(ErrorRecordFileTest, TotalFailureWritesTheLastAttemptAndTheTotalTime) {
  WriteTextFile(record_, "{\"old\":1}\n");
  Run(Persona([](PersonaConfig& p) {
        p.onProxyFail = "block";
        p.autoGeo = true;
      }),
      {Failure(kProxyUnreachable, 7, 2000), Failure(kProxyTimeout, 28, 10012)}, record_.wstring());
  EXPECT_EQ(RecordWithoutTime(),
            "{\"schema\":1,\"ts\":\"TS\",\"step\":\"discover_proxy_ip\",\"error_code\":\"PROXY_TIMEOUT\","
            "\"message\":\"failed: PROXY_TIMEOUT\",\"proxy\":\"socks5://u:***@127.0.0.1:1080\",\"discovery_url\":\"" +
                kSecondaryUrl + "\",\"curl_exit_code\":28,\"elapsed_ms\":12012,\"launcher_version\":\"" +
                std::string(kLauncherVersion) + "\"}\n");
}

// A probe that never started curl (here: a refused proxy scheme) has no exit code to report.
TEST_F(ErrorRecordFileTest, AFailureBeforeCurlRanLeavesTheExitCodeOut) {
  ProbeOutcome refused = Failure(kInternal, -1, 0);
  refused.message = "proxy-server is not socks5://\xE2\x80\xA6 \xE2\x80\x94 launcher does not handle other schemes";
  Run(Persona([](PersonaConfig& p) {
        p.proxyServer = "http://h:1";
        p.webrtcNoLeak = true;
      }),
      {refused, refused, refused}, record_.wstring());
  EXPECT_EQ(RecordWithoutTime(),
            "{\"schema\":1,\"ts\":\"TS\",\"step\":\"discover_proxy_ip\",\"error_code\":\"INTERNAL\",\"message\":"
            "\"proxy-server is not socks5://\xE2\x80\xA6 \xE2\x80\x94 launcher does not handle other schemes\","
            "\"proxy\":\"http://h:1\",\"discovery_url\":\"" +
                kTertiaryUrl + "\",\"elapsed_ms\":0,\"launcher_version\":\"" + std::string(kLauncherVersion) + "\"}\n");
}

}  // namespace
}  // namespace quillwave
