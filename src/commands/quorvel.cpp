// Cloud service client commands: sign-in and the stored session, membership, payments and
// subscriptions, styles, voices, announcements and notifications.
#include <cstdint>
#include <string>

#include "commands/registry.hpp"

namespace quorvel::commands {

void register_quorvel_commands(CommandRegistry& reg) {
  using Text = std::string;
  using U32 = std::uint32_t;

  // Inline: the base URL, the stored session and the notification stream switch.
  reg.add("quorvel_get_base_url", not_built);
  reg.add("quorvel_auth_get_state", not_built);
  reg.add("quorvel_auth_validate_token", not_built);
  reg.add("quorvel_auth_logout", not_built);
  reg.add("quorvel_notification_stream_start", not_built, AppParam{});
  reg.add("quorvel_notification_stream_stop", not_built, Key<std::uint64_t>{"generation"});

  // Sign-in and registration.
  reg.add("quorvel_auth_login", not_built, Record{"payload", "QuorVelPasswordLoginRequest"});
  reg.add("quorvel_auth_login_phone", not_built, Record{"payload", "QuorVelPhoneLoginRequest"});
  reg.add("quorvel_auth_send_login_sms_code", not_built, Key<Text>{"phone"});
  reg.add("quorvel_auth_send_register_sms_code", not_built, Key<Text>{"phone"});
  reg.add("quorvel_auth_register_phone", not_built, Record{"payload", "QuorVelPhoneRegisterInput"});
  reg.add("quorvel_auth_register_email", not_built, Record{"payload", "QuorVelEmailRegisterInput"});
  reg.add("quorvel_auth_refresh_session", not_built);
  reg.add("quorvel_auth_create_recharge_handoff", not_built);

  // Membership.
  reg.add("quorvel_member_get_balance", not_built);
  reg.add("quorvel_member_get_consume_pricing_tips", not_built);
  reg.add("quorvel_member_get_transactions", not_built, Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"},
          Opt<Text>{"keyword"}, Opt<Text>{"type"}, Opt<Text>{"startTime"}, Opt<Text>{"endTime"},
          Opt<bool>{"includeRecharge"});
  reg.add("quorvel_member_get_voices", not_built, Opt<Text>{"languageCode"});
  reg.add("quorvel_member_create_voice", not_built, Key<Json>{"payload"});

  // Payments and subscriptions.
  reg.add("quorvel_pay_create_wechat_qrcode", not_built, Key<Json>{"memberId"}, Key<double>{"amountYuan"},
          Opt<Text>{"subject"}, Opt<Text>{"body"}, Opt<Text>{"orderType"}, Opt<Text>{"planCode"},
          Opt<Text>{"billingCycle"}, Opt<U32>{"durationMonths"});
  reg.add("quorvel_pay_query_wechat_order", not_built, Key<Text>{"orderNo"});
  reg.add("quorvel_subscription_list_products", not_built);
  reg.add("quorvel_subscription_get_current", not_built);
  reg.add("quorvel_subscription_create_order", not_built, Key<Json>{"payload"});
  reg.add("quorvel_subscription_get_order", not_built, Key<Text>{"orderNo"});
  reg.add("quorvel_subscription_list_orders", not_built, Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  reg.add("quorvel_subscription_close_order", not_built, Key<Text>{"orderNo"});

  // Client configuration and styles.
  reg.add("quorvel_config_get", not_built, Key<Text>{"configKey"}, Opt<bool>{"useCache"}, Opt<bool>{"forceRefresh"});
  reg.add("quorvel_config_get_select_style", not_built, Opt<bool>{"forceRefresh"}, Opt<Text>{"region"});
  reg.add("quorvel_style_list", not_built, Opt<Text>{"region"});
  reg.add("quorvel_style_copy_to_custom", not_built, Key<Json>{"id"});
  reg.add("quorvel_style_save_custom", not_built, Key<Text>{"name"}, Key<Text>{"description"}, Opt<Text>{"imagePath"},
          Opt<bool>{"isLocalOverride"}, Opt<Json>{"remoteId"}, Opt<Text>{"originalName"});
  reg.add("quorvel_style_delete_custom", not_built, Opt<Json>{"id"}, Opt<Text>{"name"});

  // Announcements and notifications.
  reg.add("quorvel_announcement_list_unread", not_built, Key<Text>{"client"}, Key<Text>{"lang"}, Opt<U32>{"pageNum"},
          Opt<U32>{"pageSize"});
  reg.add("quorvel_announcement_list_history", not_built, Key<Text>{"client"}, Key<Text>{"lang"},
          Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  reg.add("quorvel_announcement_mark_read", not_built, Key<Text>{"id"}, Opt<Text>{"client"}, Key<Text>{"lang"});
  reg.add("quorvel_notification_list_unread", not_built, Key<Text>{"client"}, Key<Text>{"lang"}, Opt<U32>{"pageNum"},
          Opt<U32>{"pageSize"});
  reg.add("quorvel_notification_list_history", not_built, Key<Text>{"client"}, Key<Text>{"lang"},
          Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  reg.add("quorvel_notification_mark_read", not_built, Key<Text>{"id"}, Key<Text>{"client"}, Key<Text>{"lang"});
}

}  // namespace quorvel::commands
