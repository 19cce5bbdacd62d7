// Connection strings read by hand, not by regular expressions: the
// standard library matches a "*" by recursion, one stack frame per
// character, and a long "Data Source" (a path, a password) overflowed the
// stack.
#include <string>
#include <string_view>

#include "store/pg_driver.h"

namespace morvent {

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether s holds word (lower case) at `at`, in any case.
bool HasAt(std::string_view s, size_t at, std::string_view word) {
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(s[at + i]) != word[i]) return false;
  return true;
}

size_t SkipSpace(std::string_view s, size_t at) {
  while (at < s.size() && Space(s[at])) ++at;
  return at;
}

// The end of a "postgresql://" or "postgres://" scheme at `at`, or npos.
size_t SchemeEnd(std::string_view s, size_t at) {
  for (std::string_view scheme : {"postgresql://", "postgres://"})
    if (HasAt(s, at, scheme)) return at + scheme.size();
  return std::string_view::npos;
}

// What follows "=" or the scheme runs to the end on one line.
bool OneLine(std::string_view rest) { return rest.find_first_of("\r\n") == std::string_view::npos; }

// The end of a key's value in a key/value string: quoted (backslash
// escapes, the closing quote optional) or a run without blanks.
size_t ValueEnd(std::string_view s, size_t at) {
  if (at < s.size() && s[at] == '\'') {
    size_t k = at + 1;
    while (k < s.size() && s[k] != '\'') {
      if (s[k] == '\\') {
        if (k + 1 == s.size() || s[k + 1] == '\n' || s[k + 1] == '\r') break;
        ++k;
      }
      ++k;
    }
    return k < s.size() && s[k] == '\'' ? k + 1 : k;
  }
  while (at < s.size() && !Space(s[at])) ++at;
  return at;
}

}  // namespace

bool IsServerSource(const std::string& dataSource) {
  const std::string_view s = dataSource;
  const size_t start = SkipSpace(s, 0);
  if (const size_t end = SchemeEnd(s, start); end != std::string_view::npos) return OneLine(s.substr(end));
  for (std::string_view key :
       {"host", "hostaddr", "port", "dbname", "user", "password", "service", "sslmode", "connect_timeout"}) {
    if (!HasAt(s, start, key)) continue;
    const size_t eq = SkipSpace(s, start + key.size());
    if (eq < s.size() && s[eq] == '=') return OneLine(s.substr(eq + 1));
  }
  return false;
}

std::string MaskPassword(const std::string& connection) {
  std::string_view s = connection;
  std::string masked;
  // URI user info: scheme://user:secret@host.
  if (const size_t user = SchemeEnd(s, SkipSpace(s, 0)); user != std::string_view::npos) {
    const size_t colon = s.find_first_of(":/@?#", user);
    if (colon != std::string_view::npos && s[colon] == ':') {
      const size_t at = s.find_first_of("@/?#", colon + 1);
      if (at != std::string_view::npos && s[at] == '@')
        masked = std::string(s.substr(0, colon + 1)) + "***" + std::string(s.substr(at));
    }
  }
  if (masked.empty()) masked = connection;
  s = masked;

  std::string out;
  out.reserve(s.size());
  const bool uri = IsServerSource(connection) && s.find("://") != std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t value = std::string_view::npos;
    if (uri) {
      // A password parameter: ?password=... or &password=...
      if ((s[i] == '?' || s[i] == '&') && HasAt(s, i + 1, "password=")) value = i + 10;
    } else if (HasAt(s, i, "password") && (i == 0 || !WordChar(s[i - 1]))) {
      // A password key: password = value
      const size_t eq = SkipSpace(s, i + 8);
      if (eq < s.size() && s[eq] == '=') value = SkipSpace(s, eq + 1);
    }
    if (value == std::string_view::npos) {
      out += s[i++];
      continue;
    }
    out.append(s.substr(i, value - i)).append("***");
    size_t end = value;
    if (uri)
      while (end < s.size() && s[end] != '&' && s[end] != '#') ++end;
    else
      end = ValueEnd(s, value);
    i = end > i ? end : i + 1;
  }
  return out;
}

}  // namespace morvent
