/*
 * Table collects each row as an already formatted string, and Text puts two header lines in front
 * of them, so rows have to be added in the order they are shown. Every row starts with its name
 * padded to kName columns and then follows the header's column widths.
 */
#include "table.h"

#include <cstdio>

namespace teleop::bench {
namespace {

// Width of the name column in the header and in every row.
constexpr int kName = 46;

std::string Format(const char* fmt, auto... args) {
  char buf[512];
  // Output longer than 511 characters is truncated to fit the buffer.
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string Latency(const Figures& f) {
  return Format("%8.1f %8.1f | %8.1f %8.1f %6zu", f.p50, f.p99, f.p999, f.max, f.n);
}

}  // namespace

void Table::Section(const std::string& title) { lines_.push_back("-- " + title); }

void Table::Relay(const std::string& name, const Figures& relay, const Figures& transport, double goal_us) {
  // The added latency is relay minus transport: a relay p99 of 180 over a transport p99 of 120
  // adds 60, a ratio of 1.50.
  const double added50 = relay.p50 - transport.p50, added99 = relay.p99 - transport.p99;
  std::string row = Format("%-*s %s | %8.1f %8.1f | %8.1f %8.1f | %5.2f %5.2f", kName, name.c_str(),
                           Latency(relay).c_str(), transport.p50, transport.p99, added50, added99,
                           relay.p50 / transport.p50, relay.p99 / transport.p99);
  if (goal_us > 0) {
    // A strict comparison on the added p99: 60 against a goal of 100 is met.
    row += Format(" | added p99 < %.0f us  %s", goal_us, added99 < goal_us ? "met" : "MISSED");
  } else {
    row += " | (pacing included)";
  }
  lines_.push_back(row);
}

void Table::Plain(const std::string& name, const Figures& f) {
  lines_.push_back(Format("%-*s %s |", kName, name.c_str(), Latency(f).c_str()));
}

void Table::Resource(const std::string& name, const std::string& figure, const std::string& goal, bool met) {
  // The empty string fills the transport and added span, so the goal lands in the goal column.
  lines_.push_back(Format("%-*s %-44s | %-38s | %s  %s", kName, name.c_str(), figure.c_str(), "",
                          goal.c_str(), met ? "met" : "MISSED"));
}

void Table::Info(const std::string& name, const std::string& figure) {
  lines_.push_back(Format("%-*s %-44s |", kName, name.c_str(), figure.c_str()));
}

std::string Table::Text() const {
  std::string out = Format("%-*s %8s %8s | %8s %8s %6s | %8s %8s | %8s %8s | %5s %5s | %s\n", kName,
                           "figure (microseconds)", "p50", "p99", "p99.9", "max", "n", "tr.p50", "tr.p99",
                           "add.p50", "add.p99", "x p50", "x p99", "goal");
  // A second header line that labels the column groups.
  out += Format("%-*s %17s | %-22s | %17s | %17s | %11s |\n", kName, "", "", "noise: p99.9, max", "transport",
                "added", "ratio");
  for (const std::string& l : lines_) out += l + "\n";
  return out;
}

}  // namespace teleop::bench
