import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { distributionProfile, normalizeRegion } from '../../services/edition';
import { authApi, settingsApi, subscriptionApi } from '../../services/native';
import { closeOwnWindow } from '../../shell';
import { Button, Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui';
import { memberIdOf, type BillingAccount } from './account';
import { announceBalanceChanged } from './balanceChanged';
import { formatCredits } from './credits';
import { FuelPackPanel } from './FuelPackPanel';
import { MembershipPanel } from './MembershipPanel';
import { checkoutUrl, handoffToken } from './model/checkout';
import { formatDate, isSubscriptionActive, readCurrentSubscription, type CurrentSubscription } from './model/subscription';
import { SubscriptionOrders } from './SubscriptionOrders';
import { useBalanceRefresher } from './useBalanceRefresher';

export interface RechargeViewProps {
  account: BillingAccount;
}

type Tab = 'membership' | 'fuel';

// The recharge window: overseas accounts pay on the web site; others buy memberships and fuel
// packs here by WeChat QR code.
export function RechargeView({ account }: RechargeViewProps) {
  const { t, i18n } = useTranslation();
  const locale = i18n.language === 'en' ? 'en-US' : 'zh-CN';
  const balance = useBalanceRefresher();
  const { refresh: refreshBalance } = balance;
  const web = normalizeRegion(account.region) === 'EN';

  // After a payment the balance and the session (subscription, credits) are read again, then
  // the other windows are told to read their credits again too.
  const { refreshSession } = account;
  const onPaid = useCallback(() => {
    void Promise.allSettled([refreshBalance(), refreshSession({ silent: true })]).then(() => announceBalanceChanged('payment'));
  }, [refreshBalance, refreshSession]);

  const close = useCallback(() => {
    closeOwnWindow().catch((error: unknown) => toast.error(t('billingViews.recharge.closeFailed', { error: errorText(error) })));
  }, [t]);

  return (
    <main className="min-h-screen bg-background p-6 text-foreground">
      {web ? (
        <WebCheckout onOpened={balance.enterFastMode} credits={balance.credits} />
      ) : (
        <InAppPurchase locale={locale} credits={balance.credits} memberId={memberIdOf(account.userInfo)} onPaid={onPaid} onClose={close} />
      )}
    </main>
  );
}

function BalanceLine({ credits }: { credits: number | null }) {
  const { t } = useTranslation();
  if (credits === null) return null;
  return <p className="text-sm text-muted-foreground">{t('billingViews.recharge.balance', { credits: formatCredits(credits) })}</p>;
}

function WebCheckout({ onOpened, credits }: { onOpened(): void; credits: number | null }) {
  const { t } = useTranslation();
  const [opened, setOpened] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  // The address carries a one-time sign-in token: it goes to the browser and nowhere else.
  const open = async () => {
    setBusy(true);
    try {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: without a one-time token the checkout page opens signed out and asks the user to sign in
      const token = handoffToken(await authApi.createRechargeHandoff().catch(() => null));
      await settingsApi.openExternal(checkoutUrl(distributionProfile.registerUrl, token));
      onOpened();
      setOpened(true);
      setMessage({ text: t('billingViews.recharge.webOpened'), error: false });
    } catch (error) {
      setMessage({ text: errorText(error), error: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="mx-auto flex max-w-lg flex-col items-center gap-4 py-10 text-center">
      <h1 className="text-2xl font-semibold">{t('billingViews.recharge.webTitle')}</h1>
      <p className="text-sm text-muted-foreground">{t('billingViews.recharge.webSubtitle')}</p>
      <BalanceLine credits={credits} />
      <Button size="lg" disabled={busy} onClick={() => void open()}>
        {opened ? t('billingViews.recharge.openWebAgain') : t('billingViews.recharge.openWeb')}
      </Button>
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? 'text-sm text-destructive' : 'text-sm'}>
          {message.text}
        </p>
      )}
    </section>
  );
}

function useCurrentSubscription() {
  const [current, setCurrent] = useState<CurrentSubscription | null>(null);
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    let live = true;
    subscriptionApi
      .getCurrent()
      .then((reply) => live && setCurrent(readCurrentSubscription(reply)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [generation]);
  return { current, reload: useCallback(() => setGeneration((n) => n + 1), []) };
}

interface InAppPurchaseProps {
  locale: string;
  credits: number | null;
  memberId: string;
  onPaid(): void;
  onClose(): void;
}

function InAppPurchase({ locale, credits, memberId, onPaid, onClose }: InAppPurchaseProps) {
  const { t } = useTranslation();
  const tr = (key: string, values?: Record<string, unknown>) => t(`billingViews.recharge.${key}`, values ?? {});
  const [tab, setTab] = useState<Tab>('membership');
  const [history, setHistory] = useState(false);
  const { current, reload } = useCurrentSubscription();
  const active = isSubscriptionActive(current);

  return (
    <div className="mx-auto max-w-6xl space-y-5">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="space-y-1">
          <h1 className="text-2xl font-semibold">{tr('inAppTitle')}</h1>
          <p className="text-sm text-muted-foreground">{tr('inAppSubtitle')}</p>
          <BalanceLine credits={credits} />
        </div>
        <div className="space-y-1 rounded-lg border border-border bg-card px-4 py-3 text-sm">
          <p>
            <span className="text-muted-foreground">
              {tr('currentMembership')}
              {tr('labelColon')}
            </span>
            {active && current?.tierName ? current.tierName : tr('notSubscribed')}
          </p>
          <p>
            <span className="text-muted-foreground">
              {tr('expiresAt')}
              {tr('labelColon')}
            </span>
            {active && current?.periodEnd ? formatDate(current.periodEnd, locale) : tr('noDate')}
          </p>
          <p>
            <span className="text-muted-foreground">
              {tr('standardPrice')}
              {tr('labelColon')}
            </span>
            {tr('rate')}
          </p>
          {tab === 'membership' && (
            <Button variant="outline" size="sm" aria-pressed={history} onClick={() => setHistory((now) => !now)}>
              {tr('orderHistory')}
            </Button>
          )}
        </div>
      </header>
      <Tabs
        value={tab}
        onValueChange={(next) => {
          setTab(next as Tab);
          setHistory(false);
        }}
      >
        <TabsList>
          <TabsTrigger value="membership">{tr('tabMembership')}</TabsTrigger>
          <TabsTrigger value="fuel">{tr('tabFuelPacks')}</TabsTrigger>
        </TabsList>
        <TabsContent value="membership" className="pt-4">
          {history ? (
            <SubscriptionOrders locale={locale} onBack={() => setHistory(false)} />
          ) : (
            <MembershipPanel current={current} locale={locale} onPaid={onPaid} reloadCurrent={reload} />
          )}
        </TabsContent>
        <TabsContent value="fuel" className="pt-4">
          <FuelPackPanel memberId={memberId} onPaid={onPaid} onClose={onClose} />
        </TabsContent>
      </Tabs>
    </div>
  );
}
