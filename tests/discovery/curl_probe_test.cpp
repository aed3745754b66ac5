#include "discovery/curl_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/endpoints.h"
#include "platform/child_output.h"
#include "platform/encoding.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillwave {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::WriteTextFile;

#ifdef _WIN32
constexpr char kExe[] = ".exe";
#else
constexpr char kExe[] = "";
#endif

const std::string kDash = "\xE2\x80\x94";
const std::string kKeyHeader = "X-API-Key: 7c3e91f04ab25d68e0b7f1a9c4d2e8356b0a9f1e";
const std::string kPrimary = "http://192.0.2.10:" + std::to_string(endpoints::kPrimaryPort) + "/geo";
const std::string kSecondary = "https://geoip.secondary.example/geoip?format=json";
const std::string kProxy = "socks5://user:secret@127.0.0.1:1080";
const std::string kShownProxy = "socks5://user:***@127.0.0.1:1080";  // as messages show it
const std::string kCurlProxy = "socks5h://user:secret@127.0.0.1:1080";
const std::string kSchemeMessage = "proxy-server is not socks5://\xE2\x80\xA6 " + kDash +
                                   " launcher does not handle other schemes";

std::string NoIpMessage(std::uint64_t total, const std::string& head) {
  return "curl exit 0 but no usable IP in response " + kDash + " got " + std::to_string(total) + " bytes, head: \"" +
         head + "\"";
}

std::string ExitMessage(int code, const std::string& url, const std::string& proxy, std::int64_t elapsed) {
  return "curl exit " + std::to_string(code) + " against " + url + " via " + proxy + " after " +
         std::to_string(elapsed) + " ms";
}

ProbeOutcome ReadAnswer(const std::string& answer) {
  return ClassifyCurlRun(CurlRun{0, answer, answer.size(), 5}, kProxy, kSecondary);
}

// Pieces without a blank, tab or quote are written as they are; a proxy
// value with them still reaches curl as one argument.
TEST(CurlProbeSteps, WindowsCommandLineQuotesOnlyWhatNeedsIt) {
  const std::wstring curl = L"C:\\Windows\\system32\\curl.exe";
  EXPECT_EQ(platform::WindowsCommandLine(CurlLaunch(curl, CurlArguments(kCurlProxy, kPrimary))),
            L"\"C:\\Windows\\system32\\curl.exe\" -q --max-time 10 -sS --fail -H \"" + Widen(kKeyHeader) + L"\" -x " +
                Widen(kCurlProxy) + L" --noproxy \"\" " + Widen(kPrimary));
  EXPECT_EQ(platform::WindowsCommandLine(CurlLaunch(curl, CurlArguments("", kSecondary))),
            L"\"C:\\Windows\\system32\\curl.exe\" -q --max-time 10 -sS " + Widen(kSecondary));
  const std::string hostile = "socks5h://u:p\"a ss\\\"\t--output=x@h:1 http://evil/";
  const auto split =
      test::SplitWindowsCommandLine(platform::WindowsCommandLine(CurlLaunch(curl, CurlArguments(hostile, kSecondary))));
  EXPECT_EQ(split, (std::vector<std::wstring>{curl, L"-q", L"--max-time", L"10", L"-sS", L"-x", Widen(hostile),
                                              L"--noproxy", L"", Widen(kSecondary)}));
}

// What the answer may carry into the engine's switches: only values of
// the expected form; anything else counts as absent.
// curl's own words for a failure: its last line of the form "curl: (N) ...",
// without the prefix, at most 200 bytes; nothing when no line has that form.
TEST(CurlProbeSteps, CurlErrorTextIsCurlsLastLineOfItsOwn) {
  const std::pair<std::string, std::string> rows[] = {
      {"curl: (7) Failed to connect\n", "Failed to connect"},
      {"* Trying 127.0.0.1\ncurl: (28) first\r\ncurl: (97) second\n", "second"},
      {"x curl: (7) not where a line starts", ""},
      {"curl: (7 never closed\n", ""},
      {"curl: (7\n) closed on the next line", ""},
      {"curl: (7) " + std::string(300, 'x'), std::string(200, 'x')},
  };
  for (const auto& [output, text] : rows) EXPECT_EQ(CurlErrorText(output), text) << output;
}

// A value stays on its own line of curl's configuration: a line break in
// it would start another option.
TEST(CurlProbeSteps, ConfigLinesKeepEveryValueOnItsLine) {
  EXPECT_EQ(CurlConfigLine("proxy", "a\r\noutput = \"x\"\t\\"), "proxy = \"a\\r\\noutput = \\\"x\\\"\\t\\\\\"\n");
}

TEST(CurlProbeSteps, AnswerValuesMustHaveTheirForm) {
  struct IpCase {
    const char* text;
    bool usable;
  };
  for (const IpCase& c : std::vector<IpCase>{{"0.0.0.0", true},
                                             {"255.255.255.255", true},
                                             {"2001:db8::1", true},
                                             {"FE80::ABCD", true},
                                             {"1::2:34", true},
                                             {"::ffff:192.0.2.1", true},
                                             {"1:2:3:4:5:6:7:8", true},
                                             {"1:2:3:4:5:6:7::", true},
                                             {"::2:3:4:5:6:7:8", true},
                                             {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", true},
                                             {"1::2:3", false},  // a real address, but under 7 bytes
                                             {"256.1.1.1", false},
                                             {"1.2.3.04", false},
                                             {"1.2.3", false},
                                             {"1.2.3.4.5", false},
                                             {"1.2.3.4x", false},
                                             {"1:2:3:4:5:6:7:8:9", false},
                                             {"1::2::3", false},
                                             {"12345::1", false},
                                             {"fe80::1%eth0", false},
                                             {":1:2:3:4:5:6:7", false},
                                             {"1:2:3:4:5:6:7:", false},
                                             {":::1.2.3.4", false},
                                             {"::ffff:1.2.3.256", false},
                                             {"<html>forbidden</html>", false}}) {
    EXPECT_EQ(ReadAnswer(c.text).ip, c.usable ? c.text : "") << c.text;
    EXPECT_EQ(ReadAnswer(std::string("{\"ip\": \"") + c.text + "\"}").error_code, c.usable ? "" : kDiscoveryHttpError)
        << c.text;
  }
  EXPECT_EQ(ReadAnswer(R"({"ip":"1.2.3.4 --remote-debugging-port=9"})").error_code, kDiscoveryHttpError);
  EXPECT_EQ(ReadAnswer(R"({"ip":"203.0.113.9 "})").error_code, kDiscoveryHttpError);
  // A body that ends inside a value: the cut value is absent, a whole one counts.
  EXPECT_EQ(ReadAnswer(R"({"ip":"203.0.113.9","timezone":"Europe/Berl)").timezone, "");
  EXPECT_EQ(ReadAnswer(R"({"ip":"203.0.113.9","timezone":"Europe/Berl)").ip, "203.0.113.9");
  EXPECT_EQ(ReadAnswer(R"({"timezone":"Europe/Berlin","ip":"203.0.11)").error_code, kDiscoveryHttpError);

  struct FieldCase {
    std::string json_member;
    std::string ProbeOutcome::*field;
    std::string kept;
  };
  const std::string name64(64, 'a');
  for (const FieldCase& c :
       std::vector<FieldCase>{{R"("timezone":"America/Argentina/Buenos_Aires")", &ProbeOutcome::timezone,
                               "America/Argentina/Buenos_Aires"},
                              {R"("timezone":"Etc/GMT+3")", &ProbeOutcome::timezone, "Etc/GMT+3"},
                              {R"("timezone":"Etc/GMT-14")", &ProbeOutcome::timezone, "Etc/GMT-14"},
                              {"\"timezone\":\"" + name64 + "\"", &ProbeOutcome::timezone, name64},
                              {"\"timezone\":\"" + name64 + "a\"", &ProbeOutcome::timezone, ""},
                              {R"("timezone":"/etc/localtime")", &ProbeOutcome::timezone, ""},
                              {R"("timezone":"Europe/Berlin --x")", &ProbeOutcome::timezone, ""},
                              {R"("timezone":"Europe/Z\u00fcrich")", &ProbeOutcome::timezone, ""},
                              {"\"timezone\":\"Europe/Z\xC3\xBCrich\"", &ProbeOutcome::timezone, ""},
                              {R"("latitude":-33.8688)", &ProbeOutcome::latitude, "-33.8688"},
                              {R"("latitude":"52.52")", &ProbeOutcome::latitude, "52.52"},
                              {R"("latitude":-90.000)", &ProbeOutcome::latitude, "-90.000"},
                              {R"("latitude":90.0001)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":91)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":1e1)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":.5)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":5.)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":+5)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":null)", &ProbeOutcome::latitude, ""},
                              {R"("latitude":"1.0000000000000000000000000000001")", &ProbeOutcome::latitude, ""},
                              {R"("longitude":180)", &ProbeOutcome::longitude, "180"},
                              {R"("longitude":-179.99)", &ProbeOutcome::longitude, "-179.99"},
                              {R"("longitude":-180.5)", &ProbeOutcome::longitude, ""},
                              {R"("longitude":"13.4 --x")", &ProbeOutcome::longitude, ""}}) {
    const ProbeOutcome outcome = ReadAnswer("{\"ip\":\"203.0.113.7\"," + c.json_member + "}");
    EXPECT_EQ(outcome.*c.field, c.kept) << c.json_member;
    EXPECT_EQ(outcome.error_code, "") << c.json_member;
  }
}

fs::path BuiltFile(const char* path) {
  std::string text = path;
#ifdef _WIN32
  if (!text.empty() && text[0] == '/') text = "Z:" + text;  // Wine maps the Unix root to Z:
#endif
  return fs::path(text);
}

// Scripts the stand-in curl in `folder` and reads what it received.
struct StandinScript {
  fs::path folder;

  void Set(const std::string& answer, const std::string& exit_code = "0", const std::string& stderr_text = "") const {
    WriteTextFile(folder / "curl-answer.txt", answer);
    WriteTextFile(folder / "curl-exit.txt", exit_code);
    WriteTextFile(folder / "curl-stderr.txt", stderr_text);
  }
  // The arguments it received, its own name first.
  std::vector<std::string> Received() const {
    std::vector<std::string> arguments;
    const std::string record = ReadTextFile(folder / "curl-args.txt");
    std::size_t start = 0;
    for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(record.substr(start, end - start));
    }
    return arguments;
  }
  void Clear() const {
    for (const char* name :
         {"curl-answer.txt", "curl-exit.txt", "curl-stderr.txt", "curl-args.txt", "curl-cmdline.txt", "curl-fds.txt"}) {
      std::error_code ignored;
      fs::remove(folder / name, ignored);
    }
  }
};

class StandinCurl : public ::testing::Test {
 protected:
  StandinCurl() { fs::copy_file(BuiltFile(QUILLWAVE_STANDIN_CURL_PATH), curl()); }
  fs::path curl() const { return dir_.path() / (std::string("curl") + kExe); }
  ProbeOutcome Probe(const std::string& proxy, const std::string& url) {
    return ProbeEgressWith(curl().wstring(), proxy, url);
  }

  test::ScopedTempDir dir_;
  StandinScript script_{dir_.path()};
};

TEST_F(StandinCurl, EveryWayARunEnds) {
  const std::string json = R"({"ip":"2001:db8::7","country":"FR","country_code":"DE","timezone":"Europe/Berlin",)"
                           R"("latitude":52.52,"longitude":"13.405"})";
  const std::string long_page = "<html><head><title>502 Bad Gateway</title></head><body>upstream unreachable</body>";
  struct Case {
    const char* answer;
    const char* exit_code;
    const char* stderr_text;
    std::string url;
    std::string proxy;
    const char* code;  // "" for success
    const char* ip;
  };
  const std::vector<Case> cases = {
      {"203.0.113.7\r\n", "0", "", kPrimary, kProxy, "", "203.0.113.7"},
      {"\r\n \n 203.0.\t113.7 \r\nsecond line", "0", "", kSecondary, "", "", "203.0.113.7"},
      {"1.2.3.4", "0", "", kSecondary, kProxy, "", "1.2.3.4"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", "0", "", kSecondary, kProxy, "",
       "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"},
      {"1.2.3.", "0", "", kSecondary, kProxy, kDiscoveryHttpError, ""},
      {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.2555", "0", "", kSecondary, kProxy, kDiscoveryHttpError, ""},
      {"", "0", "", kSecondary, kProxy, kDiscoveryHttpError, ""},
      {long_page.c_str(), "0", "", kSecondary, kProxy, kDiscoveryHttpError, ""},
      {"\xEF\xBB\xBF{\"ip\":\"1.2.3.4\"}", "0", "", kSecondary, kProxy, kDiscoveryHttpError, ""},
      {"", "7", "curl: (7) Failed to connect", kPrimary, kProxy, kProxyUnreachable, ""},
      {"", "28", "", kPrimary, kProxy, kProxyTimeout, ""},
      {"", "56", "", kPrimary, kProxy, kProxyAuthFailed, ""},
      {"", "67", "", kSecondary, "", kProxyAuthFailed, ""},
      {"", "22", "curl: (22) The requested URL returned error: 403", kPrimary, kProxy, kInternal, ""},
      {"", "97", "curl: (97) User was rejected by the SOCKS5 server (1 2).\n", kPrimary, kProxy, kProxyAuthFailed, ""},
      {"", "97", "curl: (97) No authentication method was acceptable.\n", kPrimary, kProxy, kProxyAuthFailed, ""},
      {"", "97", "curl: (97) Can't complete SOCKS5 connection to 192.0.2.10. (5)\n", kPrimary, kProxy,
       kProxyUnreachable, ""},
      {"", "6", "", kSecondary, kProxy, kInternal, ""},
#ifndef _WIN32
      {"", "signal 9", "", kSecondary, kProxy, kInternal, ""},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / exit " + c.exit_code);
    script_.Set(c.answer, c.exit_code, c.stderr_text);
    const ProbeOutcome outcome = Probe(c.proxy, c.url);
    EXPECT_EQ(outcome.error_code, c.code);
    EXPECT_EQ(outcome.ip, c.ip);
    EXPECT_GE(outcome.elapsed_ms, 0);
    EXPECT_LT(outcome.elapsed_ms, 30000);
    const std::string exit_code = c.exit_code;
    if (exit_code == "0") {
      EXPECT_EQ(outcome.curl_exit_code, 0);
      const std::string answer = c.answer;
      EXPECT_EQ(outcome.message, *c.code ? NoIpMessage(answer.size(), answer.substr(0, 80)) : "");
    } else {
      const int expected = exit_code == "signal 9" ? 137 : std::stoi(exit_code);
      EXPECT_EQ(outcome.curl_exit_code, expected);
      // A password is never shown.
      const std::string shown = c.proxy == kProxy ? kShownProxy : c.proxy;
      EXPECT_EQ(outcome.message, ExitMessage(expected, c.url, shown, outcome.elapsed_ms));
    }
  }

  // JSON answers: the primary endpoint names the country "country", the others "country_code".
  script_.Set(json);
  for (const auto& [url, country] : {std::pair{kPrimary, "FR"}, std::pair{kSecondary, "DE"}}) {
    const ProbeOutcome outcome = Probe(kProxy, url);
    EXPECT_EQ(outcome.error_code, "");
    EXPECT_EQ(outcome.ip, "2001:db8::7");
    EXPECT_EQ(outcome.country_code, country);
    EXPECT_EQ(outcome.timezone, "Europe/Berlin");
    EXPECT_EQ(outcome.latitude, "52.52");
    EXPECT_EQ(outcome.longitude, "13.405");
  }
  const std::string without_ip = R"({"country":"FR","timezone":"Europe/Paris","latitude":48.85,"longitude":2.35})";
  script_.Set(without_ip);
  const ProbeOutcome outcome = Probe(kProxy, kPrimary);
  EXPECT_EQ(outcome.error_code, kDiscoveryHttpError);
  EXPECT_EQ(outcome.message, NoIpMessage(without_ip.size(), without_ip.substr(0, 80)));
  EXPECT_EQ(outcome.country_code + outcome.timezone + outcome.latitude + outcome.longitude, "FREurope/Paris48.852.35");
}

TEST_F(StandinCurl, OnlyThePrimaryEndpointGetsFailAndTheKey) {
  script_.Set("203.0.113.7");
  const std::string own_name = curl().string();
  const std::string odd = "socks5://us er:p\"a\tss\\@127.0.0.1:1080";
  Probe(kProxy, kPrimary);
#ifdef _WIN32
  EXPECT_EQ(script_.Received(), (std::vector<std::string>{own_name, "-q", "--max-time", "10", "-sS", "--fail", "-H",
                                                          kKeyHeader, "-x", kCurlProxy, "--noproxy", "", kPrimary}));
#else
  // Every local user can read curl's arguments here: the key and the proxy
  // go through its standard input.
  EXPECT_EQ(script_.Received(),
            (std::vector<std::string>{own_name, "-q", "--max-time", "10", "-sS", "--fail", "--config", "-", kPrimary}));
  EXPECT_EQ(ReadTextFile(dir_.path() / "curl-config.txt"),
            "header = \"" + kKeyHeader + "\"\nproxy = \"" + kCurlProxy + "\"\nnoproxy = \"\"\n");
  Probe(odd, kSecondary);
  EXPECT_EQ(ReadTextFile(dir_.path() / "curl-config.txt"), R"(proxy = "socks5h://us er:p\"a\tss\\@127.0.0.1:1080")"
                                                           "\nnoproxy = \"\"\n");
#endif
  Probe("", kSecondary);
  EXPECT_EQ(script_.Received(), (std::vector<std::string>{own_name, "-q", "--max-time", "10", "-sS", kSecondary}));
#ifdef _WIN32
  // A proxy value with blanks, tabs and quotes is still one argument.
  Probe(odd, kSecondary);
  EXPECT_EQ(script_.Received(), (std::vector<std::string>{own_name, "-q", "--max-time", "10", "-sS", "-x",
                                                          "socks5h://" + odd.substr(9), "--noproxy", "", kSecondary}));
#endif
}

// Standard input is fed while the output is read: far more than a pipe
// holds reaches a program that reads it, whole, and a program that reads
// none of it ends the run when it ends.
TEST_F(StandinCurl, StandardInputLargerThanAPipeNeverHoldsUpTheRun) {
  script_.Set("203.0.113.7");
  std::string input(1 << 20, 'x');
  for (std::size_t i = 0; i < input.size(); i += 1000) input[i] = static_cast<char>('0' + i / 1000 % 10);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--config", "-"}, {}}) {
    const platform::CapturedRun run = platform::RunCapturingOutput(CurlLaunch(curl().wstring(), arguments), input,
                                                                   kMaxCurlOutput, std::chrono::seconds(20));
    EXPECT_EQ(run.status, platform::CaptureStatus::kRan);
    EXPECT_EQ(run.output, "203.0.113.7");
  }
  EXPECT_TRUE(ReadTextFile(dir_.path() / "curl-config.txt") == input) << "the input arrived changed or cut";
}

// A run cancelled before it starts starts nothing: not even a program that
// is not there is looked for.
TEST_F(StandinCurl, ACancelledRunStartsNothing) {
  platform::Cancellation cancel;
  cancel.Raise();
  const platform::CapturedRun run = platform::RunCapturingOutput(CurlLaunch((dir_.path() / "absent").wstring(), {}), "",
                                                                 kMaxCurlOutput, std::chrono::seconds(20), &cancel);
  EXPECT_EQ(run.status, platform::CaptureStatus::kCancelled);
}

#ifndef _WIN32
// Out of descriptors: no pipe for the output, or none for the start's own
// report, each told apart and nothing left running or open.
TEST_F(StandinCurl, OutOfDescriptorsStartsNothing) {
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  for (const auto& [room, status] :
       {std::pair{0, platform::CaptureStatus::kPipeFailed}, std::pair{2, platform::CaptureStatus::kStartFailed}}) {
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free + room);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const platform::CapturedRun run =
        platform::RunCapturingOutput(CurlLaunch(curl().wstring(), {}), "", kMaxCurlOutput, std::chrono::seconds(20));
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(run.status, status) << room;
    EXPECT_EQ(run.reason, L"Too many open files") << room;
    const int next = ::dup(0);
    EXPECT_EQ(next, lowest_free) << "a descriptor was left open";
    ::close(next);
  }
}
#endif

// Past the cap curl is still read to its end (or it would block on a full
// pipe), every byte is counted, and nothing beyond the cap is looked at.
TEST_F(StandinCurl, OutputBeyondTheCapIsCountedNotKept) {
  const std::string answer = std::string(kMaxCurlOutput + 256 * 1024, ' ') + "203.0.113.7\n";
  script_.Set(answer);
  const ProbeOutcome outcome = Probe(kProxy, kSecondary);
  EXPECT_EQ(outcome.error_code, kDiscoveryHttpError);
  EXPECT_EQ(outcome.message, NoIpMessage(answer.size(), std::string(80, ' ')));
}

// A curl that outlives its own --max-time is ended at the probe's limit: one
// that hangs before answering, one that answered and closed its output but
// stays, and on Linux one stopped by a signal (which SIGTERM would not end).
TEST_F(StandinCurl, CurlThatNeverEndsIsStoppedAtTheLimit) {
  std::vector<std::pair<const char*, std::string>> hangs = {{"curl-delay-ms.txt", "30000"},
                                                            {"curl-linger-ms.txt", "30000"}};
#ifndef _WIN32
  hangs.emplace_back("curl-exit.txt", "signal " + std::to_string(SIGSTOP));
#endif
  for (const auto& [file, content] : hangs) {
    SCOPED_TRACE(file);
    script_.Set("203.0.113.7\n");
    WriteTextFile(dir_.path() / file, content);
    const auto start = std::chrono::steady_clock::now();
    const ProbeOutcome outcome = ProbeEgressWith(curl().wstring(), kProxy, kSecondary, std::chrono::seconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    fs::remove(dir_.path() / file);
    EXPECT_EQ(outcome.error_code, kProxyTimeout);
    EXPECT_EQ(outcome.curl_exit_code, 28);
    EXPECT_EQ(outcome.message, "curl stopped after 1 s against " + kSecondary + " via " + kShownProxy);
    EXPECT_GE(outcome.elapsed_ms, 900);  // the Windows tick count moves in steps of about 16 ms
#ifndef _WIN32
    // Neither running nor unreaped: no longer a child of this process at all.
    EXPECT_EQ(::waitpid(std::stoi(ReadTextFile(dir_.path() / "curl-pid.txt")), nullptr, WNOHANG), -1);
#endif
  }
}

TEST_F(StandinCurl, RefusalsAndStartFailuresNeverRunCurl) {
  script_.Set("203.0.113.7");
  for (const char* proxy : {"SOCKS5://h:1080", "socks5h://h:1080", "http://h:1080", "socks5:"}) {
    const ProbeOutcome outcome = Probe(proxy, kPrimary);
    EXPECT_EQ(outcome.error_code, kInternal) << proxy;
    EXPECT_EQ(outcome.message, kSchemeMessage) << proxy;
    EXPECT_EQ(outcome.curl_exit_code, -1) << proxy;
    EXPECT_EQ(outcome.elapsed_ms, 0) << proxy;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "curl-args.txt"));

  const fs::path absent = dir_.path() / "nothing" / (std::string("curl") + kExe);
  const ProbeOutcome missing = ProbeEgressWith(absent.wstring(), kProxy, kPrimary);
  EXPECT_EQ(missing.error_code, kCurlNotFound);
#ifdef _WIN32
  EXPECT_EQ(missing.message, "curl.exe missing from System32 (Windows 10 1803+ ships it)");
#else
  EXPECT_EQ(missing.message, "curl missing at " + absent.string());
#endif
  EXPECT_EQ(missing.curl_exit_code, -1);

  const fs::path not_a_program = dir_.path() / (std::string("text") + kExe);
  WriteTextFile(not_a_program, "not a program");
  const ProbeOutcome unstartable = ProbeEgressWith(not_a_program.wstring(), kProxy, kPrimary);
  EXPECT_EQ(unstartable.error_code, kInternal);
  EXPECT_EQ(unstartable.message, "CreateProcess(curl.exe) failed");
  EXPECT_EQ(unstartable.curl_exit_code, -1);
  EXPECT_EQ(unstartable.elapsed_ms, 0);
}

#ifdef _WIN32
// The real lookup: the system directory of the test's own Wine prefix,
// first without curl.exe, then with the stand-in there.
TEST(SystemCurl, IsLookedForInTheSystemDirectoryOnly) {
  const auto system_directory = platform::SystemDirectory();
  ASSERT_TRUE(system_directory.has_value());
  const fs::path system_curl = fs::path(*system_directory) / "curl.exe";
  const fs::path standin = BuiltFile(QUILLWAVE_STANDIN_CURL_PATH);
  if (fs::exists(system_curl)) {
    // An earlier run that crashed may have left the stand-in; a real curl.exe stays untouched.
    if (ReadTextFile(system_curl) != ReadTextFile(standin)) GTEST_SKIP() << "a real curl.exe is installed";
    fs::remove(system_curl);
  }

  ProbeOutcome outcome = probe_egress(kProxy, kPrimary);
  EXPECT_EQ(outcome.error_code, kCurlNotFound);
  EXPECT_EQ(outcome.message, "curl.exe missing from System32 (Windows 10 1803+ ships it)");

  const StandinScript script{*system_directory};
  struct Cleanup {
    const StandinScript& script;
    fs::path curl;
    ~Cleanup() {
      script.Clear();
      std::error_code ignored;
      fs::remove(curl, ignored);
    }
  } cleanup{script, system_curl};
  fs::copy_file(standin, system_curl);
  script.Set("203.0.113.7\r\n");
  outcome = probe_egress(kProxy, kPrimary);
  EXPECT_EQ(outcome.error_code, "");
  EXPECT_EQ(outcome.ip, "203.0.113.7");
  EXPECT_EQ(ReadTextFile(fs::path(*system_directory) / "curl-cmdline.txt"),
            "\"" + system_curl.string() + "\" -q --max-time 10 -sS --fail -H \"" + kKeyHeader + "\" -x " + kCurlProxy +
                " --noproxy \"\" " + kPrimary);
}
#else
// Standard input is the configuration's pipe, standard output and error
// share another, and no other descriptor of the launcher reaches curl.
TEST_F(StandinCurl, CurlGetsOnlyItsThreeStandardDescriptors) {
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(stray, 0);
  script_.Set("203.0.113.7");
  Probe(kProxy, kPrimary);
  ::close(stray);
  std::vector<std::string> lines;
  std::istringstream fds(ReadTextFile(dir_.path() / "curl-fds.txt"));
  for (std::string line; std::getline(fds, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("0 pipe:")) << lines[0];
  EXPECT_NE(lines[0].substr(2), lines[1].substr(2));
  EXPECT_TRUE(lines[1].starts_with("1 pipe:")) << lines[1];
  EXPECT_EQ(lines[2], "2 " + lines[1].substr(2));
}
#endif

}  // namespace
}  // namespace quillwave
