// What other screen families use of the billing family.
import './language'; // the family's texts, before anything of it is evaluated

export { formatCredits, isLowCredits, LOW_CREDITS_LIMIT, parseCreditNumber, readBalanceSummary, type BalanceSummary } from './credits';
export {
  billingWindowOptions,
  billingWindowUrl,
  openCreditDetailsWindow,
  openRechargeWindow,
  type BillingWindowKind,
  type OpenWindowOptions,
} from './windowOpeners';
export { CreditsDetailView, type CreditsDetailViewProps } from './CreditsDetailView';
export { RechargeView, type RechargeViewProps } from './RechargeView';
export { CustomerServiceView, type CustomerServiceViewProps } from './CustomerServiceView';
export type { BillingAccount } from './account';
export { BALANCE_CHANGED_EVENT, useBalanceChangedListener } from './balanceChanged';
