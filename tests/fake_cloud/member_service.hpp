#pragma once
// The member's data on the fake account service, kept as state so a page can be driven through
// whole flows: the credit ledger and balance, WeChat Pay orders that wait for a payment the
// test makes, subscription products and orders, announcements and notifications with their
// unread sets (a new notification is also pushed on the event stream), and the update feed.
// Scripted replies still answer first; this is what answers when nothing was scripted.
// docs/fake-cloud.md lists every route and control.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorvel::testing {

struct MemberServiceHooks {
  std::function<std::string()> base_url;                    // the fake's own address
  std::function<int(const std::string& frame)> push_event;  // to every open event stream; how many
};

class MemberService {
 public:
  explicit MemberService(MemberServiceHooks hooks);
  ~MemberService();
  MemberService(const MemberService&) = delete;
  MemberService& operator=(const MemberService&) = delete;

  // Answers a member-data route; false for any other path.
  bool handle(const httplib::Request& req, httplib::Response& res);

  // A control route (the path after "/__fake/"); nullopt when it is none of ours. Throws
  // std::invalid_argument for a body it cannot use.
  std::optional<Json> control(const std::string& method, const std::string& route, const Json& body);

  // Back to the starting state (balance, ledger, no orders, the seeded messages).
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::testing
