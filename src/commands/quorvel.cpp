// Cloud service client commands: sign-in and the stored session, membership, payments and
// subscriptions, styles, voices, announcements and notifications. Each handler decodes, calls
// the cloud library on the program's service and answers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/account_commands.hpp"
#include "cloud/cloud_commands.hpp"
#include "commands/records.hpp"
#include "commands/registry.hpp"

namespace quorvel::commands {
namespace {

using Text = std::string;
using OptText = std::optional<std::string>;
using U32 = std::uint32_t;
using OptU32 = std::optional<std::uint32_t>;

// Looked up inside each handler when a call runs, so registering the commands does not touch the
// service and no lambda holds a reference to it.
cloud::CloudService& service() { return cloud::cloud_service(); }

}  // namespace

// Binds each command name to a lambda and to the descriptors that decode its arguments.
// Descriptors and lambda parameters are matched by position, the payload by key name, so both
// lists must keep the same order. Every name must be in the command table, and a second run on the
// same registry panics on the first name already present.
void register_quorvel_commands(CommandRegistry& reg) {
  // Inline: the base URL, the stored session and the notification stream switch.
  reg.add("quorvel_get_base_url", [] { return cloud::quorvel_get_base_url(service()); });
  // With no descriptors after the lambda, decoding has nothing to check: the payload is never
  // read, and even a bytes body does not make the call fail.
  reg.add("quorvel_auth_get_state", [] { return cloud::quorvel_auth_get_state(service()); });
  reg.add("quorvel_auth_validate_token", [] { return cloud::quorvel_auth_validate_token(service()); });
  reg.add("quorvel_auth_logout", [] { return cloud::quorvel_auth_logout(service()); });
  // AppParam comes from the invoke, not from the payload. A call without a handle is answered with
  // an error at decoding, so the stream is not started for it.
  reg.add(
      "quorvel_notification_stream_start",
      [](std::shared_ptr<AppHandle> app) {
        // The stream outlives this call; it keeps the handle alive for its events.
        return cloud::quorvel_notification_stream_start(
            service(), [app](std::string_view event, const Json& payload) { app->emit(event, payload); });
      },
      AppParam{});
  // The generation is required: an empty object is answered with the missing-key text and the stop
  // call is not made.
  reg.add(
      "quorvel_notification_stream_stop",
      [](std::uint64_t generation) { return cloud::quorvel_notification_stream_stop(service(), generation); },
      Key<std::uint64_t>{"generation"});

  // Sign-in and registration.
  reg.add(
      "quorvel_auth_login",
      [](cloud::QuorVelPasswordLoginRequest payload) {
        // The request was decoded for this call alone and taken by value, so moving it out leaves
        // nothing behind that a later call of the same handler could see.
        return cloud::quorvel_auth_login(service(), std::move(payload));
      },
      Key<cloud::QuorVelPasswordLoginRequest>{"payload"});
  // The record sits one level down, as {"payload": {...}}; its fields placed at the top level
  // would count as a missing "payload".
  reg.add(
      "quorvel_auth_login_phone",
      [](cloud::QuorVelPhoneLoginRequest payload) {
        return cloud::quorvel_auth_login_phone(service(), std::move(payload));
      },
      Key<cloud::QuorVelPhoneLoginRequest>{"payload"});
  // The bare text under "phone" is the whole input here, unlike the sign-in commands around it,
  // which take a record.
  reg.add(
      "quorvel_auth_send_login_sms_code",
      [](Text phone) { return cloud::quorvel_auth_send_login_sms_code(service(), phone); }, Key<Text>{"phone"});
  reg.add(
      "quorvel_auth_send_register_sms_code",
      [](Text phone) { return cloud::quorvel_auth_send_register_sms_code(service(), phone); }, Key<Text>{"phone"});
  reg.add(
      "quorvel_auth_register_phone",
      [](cloud::QuorVelPhoneRegisterInput payload) { return cloud::quorvel_auth_register_phone(service(), payload); },
      Key<cloud::QuorVelPhoneRegisterInput>{"payload"});
  reg.add(
      "quorvel_auth_register_email",
      [](cloud::QuorVelEmailRegisterInput payload) { return cloud::quorvel_auth_register_email(service(), payload); },
      Key<cloud::QuorVelEmailRegisterInput>{"payload"});
  // Takes nothing from the caller; what the refresh works on has to come from the service itself.
  reg.add("quorvel_auth_refresh_session", [] { return cloud::quorvel_auth_refresh_session(service()); });
  reg.add("quorvel_auth_create_recharge_handoff",
          [] { return cloud::quorvel_auth_create_recharge_handoff(service()); });

  // Membership.
  reg.add("quorvel_member_get_balance", [] { return cloud::quorvel_member_get_balance(service()); });
  reg.add("quorvel_member_get_consume_pricing_tips",
          [] { return cloud::quorvel_member_get_consume_pricing_tips(service()); });
  // All seven keys are optional, and null counts as absent. {"pageNum": 2, "type": "x"} gives
  // page_num 2, type "x" and five empty optionals; no defaults are filled in here.
  reg.add(
      "quorvel_member_get_transactions",
      [](OptU32 page_num, OptU32 page_size, OptText keyword, OptText type, OptText start_time, OptText end_time,
         std::optional<bool> include_recharge) {
        // The braces fill the query's fields by position. The four texts share one type, so
        // swapping startTime and endTime, here or in the descriptors, would still compile and send
        // the wrong filter.
        return cloud::quorvel_member_get_transactions(
            service(), {page_num, page_size, std::move(keyword), std::move(type), std::move(start_time),
                        std::move(end_time), include_recharge});
      },
      Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"}, Opt<Text>{"keyword"}, Opt<Text>{"type"}, Opt<Text>{"startTime"},
      Opt<Text>{"endTime"}, Opt<bool>{"includeRecharge"});
  reg.add(
      "quorvel_member_get_voices",
      [](OptText language_code) { return cloud::quorvel_member_get_voices(service(), language_code); },
      Opt<Text>{"languageCode"});
  // The payload is handed on as Json, with no record reader from records.hpp to name its fields.
  // Key refuses only an absent "payload" by itself; an explicit null goes on to the Json decoder.
  reg.add(
      "quorvel_member_create_voice",
      [](Json payload) { return cloud::quorvel_member_create_voice(service(), payload); }, Key<Json>{"payload"});

  // Payments and subscriptions.
  reg.add(
      "quorvel_pay_create_wechat_qrcode",
      [](Json member_id, double amount_yuan, OptText subject, OptText body, OptText order_type, OptText plan_code,
         OptText billing_cycle, OptU32 duration_months) {
        // Only memberId and amountYuan are required: {"memberId": 7, "amountYuan": 12.5} leaves
        // the other six fields empty. The member id stays Json, so this handler does not tie it to
        // a number or a text. As above, the braces fill fields by position, and five neighbouring
        // texts could be swapped unnoticed.
        return cloud::quorvel_pay_create_wechat_qrcode(
            service(), {std::move(member_id), amount_yuan, std::move(subject), std::move(body), std::move(order_type),
                        std::move(plan_code), std::move(billing_cycle), duration_months});
      },
      Key<Json>{"memberId"}, Key<double>{"amountYuan"}, Opt<Text>{"subject"}, Opt<Text>{"body"}, Opt<Text>{"orderType"},
      Opt<Text>{"planCode"}, Opt<Text>{"billingCycle"}, Opt<U32>{"durationMonths"});
  reg.add(
      "quorvel_pay_query_wechat_order",
      [](Text order_no) { return cloud::quorvel_pay_query_wechat_order(service(), order_no); }, Key<Text>{"orderNo"});
  reg.add("quorvel_subscription_list_products", [] { return cloud::quorvel_subscription_list_products(service()); });
  reg.add("quorvel_subscription_get_current", [] { return cloud::quorvel_subscription_get_current(service()); });
  reg.add(
      "quorvel_subscription_create_order",
      [](Json payload) { return cloud::quorvel_subscription_create_order(service(), payload); }, Key<Json>{"payload"});
  reg.add(
      "quorvel_subscription_get_order",
      [](Text order_no) { return cloud::quorvel_subscription_get_order(service(), order_no); }, Key<Text>{"orderNo"});
  // Both numbers have the same type, so their order must agree in the descriptors, the lambda and
  // the call. An absent one is passed on empty rather than replaced by a first page or a usual
  // size.
  reg.add(
      "quorvel_subscription_list_orders",
      [](OptU32 page_num, OptU32 page_size) {
        return cloud::quorvel_subscription_list_orders(service(), page_num, page_size);
      },
      Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  reg.add(
      "quorvel_subscription_close_order",
      [](Text order_no) { return cloud::quorvel_subscription_close_order(service(), order_no); }, Key<Text>{"orderNo"});

  // Client configuration and styles.
  reg.add(
      "quorvel_config_get",
      [](Text config_key, std::optional<bool> use_cache, std::optional<bool> force_refresh) {
        // Each flag keeps three states: {"configKey": "a", "forceRefresh": false} passes an empty
        // use_cache and a false force_refresh. Collapsing them to plain bools would hide from the
        // library that the caller had not chosen.
        return cloud::quorvel_config_get(service(), config_key, use_cache, force_refresh);
      },
      Key<Text>{"configKey"}, Opt<bool>{"useCache"}, Opt<bool>{"forceRefresh"});
  // The flag comes before the region here, and both may be left out, so an empty object is a valid
  // call.
  reg.add(
      "quorvel_config_get_select_style",
      [](std::optional<bool> force_refresh, OptText region) {
        return cloud::quorvel_config_get_select_style(service(), force_refresh, region);
      },
      Opt<bool>{"forceRefresh"}, Opt<Text>{"region"});
  reg.add(
      "quorvel_style_list", [](OptText region) { return cloud::quorvel_style_list(service(), region); },
      Opt<Text>{"region"});
  reg.add(
      "quorvel_style_copy_to_custom", [](Json id) { return cloud::quorvel_style_copy_to_custom(service(), id); },
      Key<Json>{"id"});
  reg.add(
      "quorvel_style_save_custom",
      [](Text name, Text description, OptText image_path, std::optional<bool> is_local_override,
         std::optional<Json> remote_id, OptText original_name) {
        // Name and description must be present, but an empty text still counts as present. A null
        // remoteId arrives as an empty optional, because Opt turns null into nullopt before
        // decoding; the library never gets an optional holding a Json null from here.
        return cloud::quorvel_style_save_custom(service(), name, description, image_path, is_local_override, remote_id,
                                                original_name);
      },
      Key<Text>{"name"}, Key<Text>{"description"}, Opt<Text>{"imagePath"}, Opt<bool>{"isLocalOverride"},
      Opt<Json>{"remoteId"}, Opt<Text>{"originalName"});
  // Neither key is required at decoding, so a call with id, name, both or none reaches the
  // library, which has to settle which one counts.
  reg.add(
      "quorvel_style_delete_custom",
      [](std::optional<Json> id, OptText name) { return cloud::quorvel_style_delete_custom(service(), id, name); },
      Opt<Json>{"id"}, Opt<Text>{"name"});

  // Announcements and notifications.
  const auto page_args = [](Text client, Text lang, OptU32 page_num, OptU32 page_size) {
    // Shared by the four paged lists below, so that the argument order of a page query is written
    // down once. Absent page numbers stay empty.
    return cloud::PageQuery{std::move(client), std::move(lang), page_num, page_size};
  };
  // page_args is captured by value because the handler is stored in the registry and outlives this
  // function; a reference to the local would dangle by the first call.
  reg.add(
      "quorvel_announcement_list_unread",
      [page_args](Text client, Text lang, OptU32 page_num, OptU32 page_size) {
        return cloud::quorvel_announcement_list_unread(service(), page_args(client, lang, page_num, page_size));
      },
      Key<Text>{"client"}, Key<Text>{"lang"}, Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  reg.add(
      "quorvel_announcement_list_history",
      [page_args](Text client, Text lang, OptU32 page_num, OptU32 page_size) {
        return cloud::quorvel_announcement_list_history(service(), page_args(client, lang, page_num, page_size));
      },
      Key<Text>{"client"}, Key<Text>{"lang"}, Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  // The client may be left out here, while the notification counterpart below requires it. An
  // optional descriptor can stand between required ones, since each looks up its own key and does
  // not depend on the others being present.
  reg.add(
      "quorvel_announcement_mark_read",
      [](Text id, OptText client, Text lang) {
        return cloud::quorvel_announcement_mark_read(service(), id, client, lang);
      },
      Key<Text>{"id"}, Opt<Text>{"client"}, Key<Text>{"lang"});
  // Takes the same four keys as the announcement lists: client and lang are required, and a
  // missing client is reported before a missing lang because decoding stops at the first failure.
  reg.add(
      "quorvel_notification_list_unread",
      [page_args](Text client, Text lang, OptU32 page_num, OptU32 page_size) {
        return cloud::quorvel_notification_list_unread(service(), page_args(client, lang, page_num, page_size));
      },
      Key<Text>{"client"}, Key<Text>{"lang"}, Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  reg.add(
      "quorvel_notification_list_history",
      [page_args](Text client, Text lang, OptU32 page_num, OptU32 page_size) {
        return cloud::quorvel_notification_list_history(service(), page_args(client, lang, page_num, page_size));
      },
      Key<Text>{"client"}, Key<Text>{"lang"}, Opt<U32>{"pageNum"}, Opt<U32>{"pageSize"});
  // All three are required texts of one type, so the compiler would not notice if id, client and
  // lang changed places.
  reg.add(
      "quorvel_notification_mark_read",
      [](Text id, Text client, Text lang) {
        return cloud::quorvel_notification_mark_read(service(), id, client, lang);
      },
      Key<Text>{"id"}, Key<Text>{"client"}, Key<Text>{"lang"});
}

}  // namespace quorvel::commands
