import {
  openCreditDetailsWindow as openCreditDetails,
  openRechargeWindow as openRecharge,
  windowOptions,
  windowUrl,
  type OpenWindowOptions,
} from '../../services/windows';
import type { WindowOptions } from '../../shell';

export type { OpenWindowOptions };
export type BillingWindowKind = 'credits-detail' | 'recharge';

// The page-relative address of a billing window: the opener's own query, told which view to
// show, without what only the opener's window needs.
export const billingWindowUrl = (kind: BillingWindowKind, search: string): string => windowUrl(kind, search);

export const billingWindowOptions = (kind: BillingWindowKind, uiLanguage: string, search: string): WindowOptions =>
  windowOptions(kind, { uiLanguage, search });

// The credit spending records, in a window of their own (one at a time). Rejects, after an
// error toast, when the window cannot be created.
export const openCreditDetailsWindow = (options?: OpenWindowOptions) => openCreditDetails(options);

// The recharge window (one at a time), sized for the interface language.
export const openRechargeWindow = (options?: OpenWindowOptions) => openRecharge(options);
