/*
 * Keeps page messages in a list, each with a sequence number, and indexes keyed messages by key
 * into groups ordered oldest first. A sorted map lists the groups with two or more members under
 * the sequence of their oldest. push_back and Unindex keep that map in step, so Superseded finds
 * the oldest message that can give way from the map's first entry.
 */
#include "session/page_buffer.h"

#include <algorithm>
#include <utility>

namespace teleop::session {

std::optional<PageBuffer::KeyView> PageBuffer::KeyOf(const Rsp& rsp) {
  // A state_key comes before an abnormal message. Its key is never an error key, so a report and
  // an error with the same text stay in separate groups.
  if (rsp.state_key) return KeyView{false, {}, *rsp.state_key};
  if (rsp.data.abnormal_message) {
    const arm_control::AbnormalMessage& m = *rsp.data.abnormal_message;
    return KeyView{true, m.error_code(), m.error_massage()};
  }
  return std::nullopt;
}

void PageBuffer::push_back(Rsp rsp) {
  const std::optional<KeyView> key = KeyOf(rsp);
  Groups::value_type* group = nullptr;
  if (key) {
    auto g = groups_.find(*key);
    if (g == groups_.end()) {
      g = groups_.emplace(Key{key->error, std::string(key->code), std::string(key->text)}, Group()).first;
    }
    group = &*g;
  }
  items_.push_back(Item{std::move(rsp), nextSeq_++, group});
  if (group == nullptr) return;
  Group& members = group->second;
  members.push_back(std::prev(items_.cend()));
  // A group enters the map only when its second member arrives, listed under the sequence of its
  // oldest member.
  if (members.size() == 2) repeated_.emplace(members.front()->seq, &members);
}

void PageBuffer::Unindex(const_iterator it) {
  Groups::value_type* group = it->group;
  if (group == nullptr) return;
  Group& members = group->second;
  // The map entry is removed under the old front's sequence and added back under the new front's
  // sequence while two or more members remain.
  if (members.size() >= 2) repeated_.erase(members.front()->seq);
  if (members.front() == it) {
    members.pop_front();
  } else {  // not reached through Superseded, kept sound all the same
    members.erase(std::find(members.begin(), members.end(), it));
  }
  if (members.size() >= 2) repeated_.emplace(members.front()->seq, &members);
  // The message may have been moved out: its key is read from the index.
  if (members.empty()) groups_.erase(groups_.find(group->first));
}

void PageBuffer::pop_front() {
  Unindex(items_.cbegin());
  items_.pop_front();
}

void PageBuffer::erase(const_iterator it) {
  Unindex(it);
  items_.erase(it);
}

std::optional<PageBuffer::const_iterator> PageBuffer::Superseded(const Rsp* incoming) const {
  std::optional<const_iterator> oldest;
  if (!repeated_.empty()) oldest = repeated_.begin()->second->front();
  const std::optional<KeyView> key = incoming ? KeyOf(*incoming) : std::nullopt;
  if (!key) return oldest;
  const auto g = groups_.find(*key);
  // The incoming message's group counts even with one member, because the incoming message would
  // be that member's newer copy. The older of the two candidates is returned.
  if (g != groups_.end() && (!oldest || g->second.front()->seq < (*oldest)->seq)) oldest = g->second.front();
  return oldest;
}

}  // namespace teleop::session
