#pragma once

// The buffer of the page's queue: messages oldest first, with an index of
// those that a newer message can supersede, so that finding the one that
// gives way costs the same however long the queue is.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "session/messages.h"

namespace teleop::session {

class PageBuffer {
  struct Item;
  using Items = std::list<Item>;

 public:
  using value_type = Rsp;
  using const_iterator = Items::const_iterator;

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  Rsp& front() { return items_.front().rsp; }
  void push_back(Rsp rsp);
  void pop_front();
  // Removes the oldest message of its key, as Superseded names it.
  void erase(const_iterator it);

  // The oldest message that a newer one with the same key supersedes, the
  // newer one held here or `incoming` (null: none). State reports are keyed
  // by their state_key, errors by their code and text; answers have no key
  // and never give way.
  std::optional<const_iterator> Superseded(const Rsp* incoming) const;

 private:
  struct KeyView {
    bool error = false;
    std::string_view code;
    std::string_view text;
    bool operator==(const KeyView&) const = default;
  };
  struct Key {
    bool error = false;
    std::string code;
    std::string text;
  };
  static KeyView View(const KeyView& k) { return k; }
  static KeyView View(const Key& k) { return {k.error, k.code, k.text}; }
  static std::optional<KeyView> KeyOf(const Rsp& rsp);
  struct KeyHash {
    using is_transparent = void;
    template <typename K>
    size_t operator()(const K& k) const {
      const KeyView v = View(k);
      const std::hash<std::string_view> h;
      return h(v.text) * 31 + h(v.code) * 2 + (v.error ? 1 : 0);
    }
  };
  struct KeyEq {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return View(a) == View(b);
    }
  };
  // The messages of one key, oldest first.
  using Group = std::deque<const_iterator>;
  using Groups = std::unordered_map<Key, Group, KeyHash, KeyEq>;

  struct Item {
    Rsp rsp;
    uint64_t seq;
    Groups::value_type* group;  // null for answers
  };

  // Takes the item out of its key's index; it is the oldest of its key.
  void Unindex(const_iterator it);

  Items items_;
  Groups groups_;
  // Keys that hold two messages or more, by the sequence of their oldest.
  std::map<uint64_t, const Group*> repeated_;
  uint64_t nextSeq_ = 0;
};

}  // namespace teleop::session
