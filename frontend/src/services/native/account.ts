import { invoke } from '../../shell';

// Sign-in session, member account, payment and subscription commands. The cloud's answers are
// passed through as the native side gives them; screens read the fields they need.

export type CloudData = unknown;

export interface AuthState {
  token: string | null;
  userInfo: Record<string, unknown> | null;
}

export interface LoginResult {
  token: string;
  userInfo: Record<string, unknown> | null;
  memberId: unknown;
  expiresIn: unknown;
  region: string;
  uiLanguage: string;
}

export type PasswordLogin = { username: string; password: string } | { email: string; password: string };
export interface PhoneLogin {
  phone: string;
  smsCode: string;
}
export interface PhoneRegistration {
  subjectType: 'personal' | 'organization';
  username: string;
  phone: string;
  smsCode: string;
  password: string;
  nickname?: string;
  organizationName?: string;
  teamSize?: string | number;
}
export interface EmailRegistration {
  email: string;
  password: string;
  appUrl: string;
}

export const authApi = {
  loginPassword: (payload: PasswordLogin) => invoke<LoginResult>('quorvel_auth_login', { payload }),
  sendLoginSmsCode: (phone: string) => invoke<null>('quorvel_auth_send_login_sms_code', { phone }),
  loginPhone: (payload: PhoneLogin) => invoke<LoginResult>('quorvel_auth_login_phone', { payload }),
  sendRegisterSmsCode: (phone: string) => invoke<null>('quorvel_auth_send_register_sms_code', { phone }),
  registerPhone: (payload: PhoneRegistration) => invoke<null>('quorvel_auth_register_phone', { payload }),
  registerEmail: (payload: EmailRegistration) => invoke<null>('quorvel_auth_register_email', { payload }),
  createRechargeHandoff: () => invoke<CloudData>('quorvel_auth_create_recharge_handoff'),
  getState: () => invoke<AuthState>('quorvel_auth_get_state'),
  refreshSession: () => invoke<AuthState>('quorvel_auth_refresh_session'),
  logout: () => invoke<null>('quorvel_auth_logout'),
  validateToken: () => invoke<boolean>('quorvel_auth_validate_token'),
  getBaseUrl: () => invoke<string>('quorvel_get_base_url'),
};

export interface TransactionFilter {
  keyword?: string;
  type?: string | number;
  startTime?: string;
  endTime?: string;
  includeRecharge?: boolean;
}

export interface VoicePayload {
  voiceName: string;
  gender: string;
  voiceGroup: string;
  style: string;
  description: string;
  voiceUrl: string;
}

// Keys the caller did not give are left out of the argument object.
function givenKeys<T extends object>(values: T): Partial<T> {
  return Object.fromEntries(Object.entries(values).filter(([, value]) => value !== undefined)) as Partial<T>;
}

export const memberApi = {
  getBalance: () => invoke<CloudData>('quorvel_member_get_balance'),
  getTransactions: (pageNum = 1, pageSize = 10, filter: TransactionFilter = {}) =>
    invoke<CloudData>('quorvel_member_get_transactions', {
      pageNum,
      pageSize,
      ...givenKeys({
        keyword: filter.keyword,
        type: filter.type,
        startTime: filter.startTime,
        endTime: filter.endTime,
        includeRecharge: filter.includeRecharge,
      }),
    }),
  getConsumePricingTips: () => invoke<CloudData>('quorvel_member_get_consume_pricing_tips'),
  getVoices: (languageCode = 'zh-CN') => invoke<CloudData>('quorvel_member_get_voices', { languageCode }),
  createVoice: (payload: VoicePayload) => invoke<CloudData>('quorvel_member_create_voice', { payload }),
};

export interface WechatOrder {
  memberId: string | number;
  amountYuan: number;
  subject?: string;
  body?: string;
  orderType?: string;
  planCode?: string;
  billingCycle?: string;
  durationMonths?: number;
}

export const payApi = {
  createWechatQrCode: (order: WechatOrder) => invoke<CloudData>('quorvel_pay_create_wechat_qrcode', { ...order }),
  queryWechatOrder: (orderNo: string) => invoke<CloudData>('quorvel_pay_query_wechat_order', { orderNo }),
};

export interface SubscriptionOrderPayload {
  productCode: string;
  idempotencyKey: string;
}

export const subscriptionApi = {
  listProducts: () => invoke<CloudData>('quorvel_subscription_list_products'),
  getCurrent: () => invoke<CloudData>('quorvel_subscription_get_current'),
  createOrder: (payload: SubscriptionOrderPayload) => invoke<CloudData>('quorvel_subscription_create_order', { payload }),
  getOrder: (orderNo: string) => invoke<CloudData>('quorvel_subscription_get_order', { orderNo }),
  listOrders: (pageNum = 1, pageSize = 10) => invoke<CloudData>('quorvel_subscription_list_orders', { pageNum, pageSize }),
  closeOrder: (orderNo: string) => invoke<null>('quorvel_subscription_close_order', { orderNo }),
};
