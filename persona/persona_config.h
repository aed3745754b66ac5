// The persona file "command-line.json": where it is and what the launcher
// reads from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_readers.h"

namespace quillwave {

inline constexpr char kPersonaFileName[] = "command-line.json";

struct PersonaConfig {
  std::string proxyServer;
  bool webrtcNoLeak = false;
  bool webrtcFakePublicIpGiven = false;
  std::string onProxyFail = "block";
  bool autoGeo = false;
  bool autoLang = false;
  bool autoTimezone = false;
  bool hasGeoLat = false;
  bool hasGeoLng = false;
  bool hasLang = false;
  bool hasAcceptLanguage = false;
  bool hasTimezoneOverride = false;
  bool closePreviousTabs = false;
  std::string startPage;
  std::string cdpTcpPort;
  bool hasDeviceMemory = false;
  bool hasHardwareConcurrency = false;
  bool hasSpeechVoices = false;
  BoolMap granularStorageReset;
  std::string webglProfile;
  bool operator==(const PersonaConfig&) const = default;
};

// The persona file in the user-data directory when anything of that name is
// there (a link to nothing included), else DefaultConfigPath(data_folder).
std::wstring LocateConfigFile(const std::wstring& user_data_dir, const std::wstring& data_folder);

// "command-line.json" in the launcher data folder (given with its trailing
// separator), or empty when that folder is unknown.
std::wstring DefaultConfigPath(const std::wstring& data_folder);

// Reads the settings from the file's text; the defaults for what is absent.
PersonaConfig ParsePersonaConfig(std::string_view text);

// Why the persona needs the proxy's exit looked up, one text per reason:
// an automatic value it does not set itself. Empty when it needs none.
std::vector<std::string> DiscoveryReasons(const PersonaConfig& persona);

// The defaults when the file cannot be read.
PersonaConfig LoadPersonaConfig(const std::wstring& path);

std::string ReadSwitchProxyServer(std::string_view text);

// The proxy text as the launcher shows or records it: a password becomes
// "***" ("socks5://user:***@host:port"); a proxy without one is unchanged.
// The persona file is the only place the password stays.
std::string MaskProxyPassword(std::string_view proxy);

}  // namespace quillwave
