#pragma once

// The one table the bench prints: latency rows with the transport they ride
// on, and resource rows, each with its goal.

#include <string>
#include <vector>

#include "stats.h"

namespace teleop::bench {

class Table {
 public:
  void Section(const std::string& title);
  // A relay row: its figures, the transport's, what it adds and the ratio;
  // `goal_us` > 0 judges the added p99 against it.
  void Relay(const std::string& name, const Figures& relay, const Figures& transport, double goal_us);
  // A row of figures alone (a transport, or a part of a relay figure).
  void Plain(const std::string& name, const Figures& f);
  // A resource row: the figure as text, the goal as text, whether it is met.
  void Resource(const std::string& name, const std::string& figure, const std::string& goal, bool met);
  // A row without a goal.
  void Info(const std::string& name, const std::string& figure);
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace teleop::bench
