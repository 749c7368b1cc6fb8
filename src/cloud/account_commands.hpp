/*
 * Declares one function per account command, all of one shape: the service by reference, then the
 * decoded arguments, then a CommandResult. Arguments typed Json can hold any JSON value, so the
 * signature says nothing about their shape and the bodies have to judge it. The argument structs
 * only carry fields for calls that would otherwise need long parameter lists; they enforce no
 * ranges or combinations themselves.
 */
#pragma once
// The bodies of the account IPC commands: client configuration, member data and voices, WeChat
// Pay, subscriptions, styles, announcements and notifications. Each takes its decoded arguments
// and answers JSON or the text the front end's call is rejected with (a CoreError's user message,
// or a plain argument text). The dispatcher passes cloud_service(); tests pass their own.
#include <cstdint>
#include <optional>
#include <string>

#include "cloud/cloud_commands.hpp"
#include "cloud/cloud_service.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

// Client configuration and styles.
CommandResult quorvel_config_get(CloudService& cloud, const std::string& config_key, std::optional<bool> use_cache,
                                 std::optional<bool> force_refresh);
CommandResult quorvel_config_get_select_style(CloudService& cloud, std::optional<bool> force_refresh,
                                              const std::optional<std::string>& region);
CommandResult quorvel_style_list(CloudService& cloud, const std::optional<std::string>& region);
CommandResult quorvel_style_copy_to_custom(CloudService& cloud, const Json& id);
// The optional Json type of remote_id can tell an absent value from an explicit JSON null, so the
// two need not mean the same.
CommandResult quorvel_style_save_custom(CloudService& cloud, const std::string& name, const std::string& description,
                                        const std::optional<std::string>& image_path,
                                        std::optional<bool> is_local_override, const std::optional<Json>& remote_id,
                                        const std::optional<std::string>& original_name);
// The signature lets both id and name be absent, so the compiler will not remind a caller to pass
// one of them.
CommandResult quorvel_style_delete_custom(CloudService& cloud, const std::optional<Json>& id,
                                          const std::optional<std::string>& name);

// Member data and voices.
struct TransactionFilter {
  // An absent page is distinct from page 0, which the unsigned type still admits; negative numbers
  // cannot be represented.
  std::optional<std::uint32_t> page_num;
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> keyword;
  std::optional<std::string> type;
  // Both ends of the time range are plain text; the types check neither their format nor their
  // order.
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  // Has three states: absent is not the same value as false.
  std::optional<bool> include_recharge;
};
CommandResult quorvel_member_get_balance(CloudService& cloud);
CommandResult quorvel_member_get_consume_pricing_tips(CloudService& cloud);
CommandResult quorvel_member_get_transactions(CloudService& cloud, const TransactionFilter& filter);
CommandResult quorvel_member_get_voices(CloudService& cloud, const std::optional<std::string>& language_code);
CommandResult quorvel_member_create_voice(CloudService& cloud, const Json& payload);

// WeChat Pay and subscriptions.
struct WechatOrderArgs {
  Json member_id;  // null passes decoding and is refused here
  // Binary floating point holds most decimal amounts only approximately: 19.99 * 100 comes out
  // just below 1999, so a conversion to whole cents has to round, not truncate.
  double amount_yuan = 0;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> order_type;
  std::optional<std::string> plan_code;
  std::optional<std::string> billing_cycle;
  std::optional<std::uint32_t> duration_months;
};
CommandResult quorvel_pay_create_wechat_qrcode(CloudService& cloud, const WechatOrderArgs& args);
CommandResult quorvel_pay_query_wechat_order(CloudService& cloud, const std::string& order_no);
CommandResult quorvel_subscription_list_products(CloudService& cloud);
CommandResult quorvel_subscription_get_current(CloudService& cloud);
CommandResult quorvel_subscription_create_order(CloudService& cloud, const Json& payload);
CommandResult quorvel_subscription_get_order(CloudService& cloud, const std::string& order_no);
CommandResult quorvel_subscription_list_orders(CloudService& cloud, std::optional<std::uint32_t> page_num,
                                               std::optional<std::uint32_t> page_size);
CommandResult quorvel_subscription_close_order(CloudService& cloud, const std::string& order_no);

// Announcements and notifications.
struct PageQuery {
  // Unlike the page fields, client and lang are not optional; a caller that leaves them unset
  // passes empty strings.
  std::string client;
  std::string lang;
  std::optional<std::uint32_t> page_num;
  std::optional<std::uint32_t> page_size;
};
CommandResult quorvel_announcement_list_unread(CloudService& cloud, const PageQuery& query);
CommandResult quorvel_announcement_list_history(CloudService& cloud, const PageQuery& query);
CommandResult quorvel_notification_list_unread(CloudService& cloud, const PageQuery& query);
CommandResult quorvel_notification_list_history(CloudService& cloud, const PageQuery& query);
// The client may be absent here, while the notification counterpart below requires one.
CommandResult quorvel_announcement_mark_read(CloudService& cloud, const std::string& id,
                                             const std::optional<std::string>& client, const std::string& lang);
CommandResult quorvel_notification_mark_read(CloudService& cloud, const std::string& id, const std::string& client,
                                             const std::string& lang);

}  // namespace quorvel::cloud
