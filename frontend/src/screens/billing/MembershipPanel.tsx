import { Crown, Gem, Sparkles, Star } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { subscriptionApi } from '../../services/native';
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, Spinner, cn } from '../../ui';
import { formatCredits } from './credits';
import { clockText, ORDER_LIFETIME_SECONDS, ORDER_POLL_MS } from './model/fuelPack';
import { svgImageUrl } from './model/qr';
import {
  billingCycles,
  CYCLE_BONUS_PERCENT,
  formatDate,
  formatPrice,
  planAction,
  readCreatedOrder,
  readOrder,
  readProducts,
  type CurrentSubscription,
  type PlanAction,
  type SubscriptionOrder,
  type SubscriptionProduct,
} from './model/subscription';
import { QrImage } from './QrImage';

export const RETURN_SECONDS = 5;

export interface MembershipPanelProps {
  current: CurrentSubscription | null;
  locale: string;
  onPaid(): void;
  reloadCurrent(): void;
}

interface OpenOrder {
  order: SubscriptionOrder;
  qrSvg: string;
  product: SubscriptionProduct;
  message: string;
  closing: boolean;
  returnIn: number | null;
}

type Products = { status: 'loading' } | { status: 'failed'; error: string } | { status: 'ready'; list: SubscriptionProduct[] };

const ACTION_KEY: Record<PlanAction, string> = {
  current: 'current',
  downgrade: 'downgrade',
  renew: 'renew',
  upgrade: 'upgrade',
  subscribe: 'subscribe',
};

function TierIcon({ rank }: { rank: number }) {
  const Icon = rank >= 4 ? Crown : rank === 3 ? Gem : rank === 2 ? Star : Sparkles;
  return <Icon className="size-5 text-primary" aria-hidden />;
}

export function orderStatusLabel(status: string, t: (key: string) => string): string {
  return ['WAIT_PAY', 'PAID', 'FULFILLED', 'CLOSED'].includes(status) ? t(`billingViews.membership.status${status}`) : status || '-';
}

// Membership plans and their purchase: one order at a time, paid by QR code in a dialog that
// follows the order until it is fulfilled, closed or given up.
export function MembershipPanel({ current, locale, onPaid, reloadCurrent }: MembershipPanelProps) {
  const { t } = useTranslation();
  const tm = useCallback((key: string, values?: Record<string, unknown>) => t(`billingViews.membership.${key}`, values ?? {}), [t]);
  const [products, setProducts] = useState<Products>({ status: 'loading' });
  const [cycle, setCycle] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);
  const [open, setOpen] = useState<OpenOrder | null>(null);
  const [remaining, setRemaining] = useState(ORDER_LIFETIME_SECONDS);
  const fulfilled = useRef(new Set<string>());
  const expired = useRef(new Set<string>());
  const activeOrder = useRef<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      activeOrder.current = null;
    };
  }, []);

  const loadProducts = useCallback(() => {
    setProducts((now) => (now.status === 'ready' ? now : { status: 'loading' }));
    subscriptionApi
      .listProducts()
      .then((reply) => {
        if (!live.current) return;
        const list = readProducts(reply);
        setProducts({ status: 'ready', list });
        setCycle((now) => (now !== null && list.some((p) => p.periodValue === now) ? now : (billingCycles(list)[0] ?? null)));
      })
      .catch((error: unknown) => {
        if (live.current) setProducts({ status: 'failed', error: errorText(error) });
      });
  }, []);
  useEffect(loadProducts, [loadProducts]);

  const backToPlans = useCallback(() => {
    activeOrder.current = null;
    setOpen(null);
  }, []);

  const closeOrder = useCallback(
    async (orderNo: string) => {
      setOpen((now) => (now && now.order.subscriptionOrderNo === orderNo ? { ...now, closing: true, message: tm('closing') } : now));
      try {
        await subscriptionApi.closeOrder(orderNo);
      } catch (error) {
        if (live.current && activeOrder.current === orderNo) {
          setOpen((now) => (now ? { ...now, closing: false, message: errorText(error) } : now));
        }
        return;
      }
      if (!live.current || activeOrder.current !== orderNo) return;
      toast.info(tm('orderClosed'));
      backToPlans();
    },
    [backToPlans, tm],
  );

  const settle = useCallback(
    (orderNo: string, order: SubscriptionOrder) => {
      if (activeOrder.current !== orderNo) return;
      if (order.status === 'CLOSED') {
        toast.info(tm('orderClosed'));
        backToPlans();
        return;
      }
      if (order.status === 'FULFILLED') {
        if (fulfilled.current.has(orderNo)) return;
        fulfilled.current.add(orderNo);
        const message =
          order.periodStatus === 'SCHEDULED'
            ? tm('scheduled', { time: formatDate(order.periodStart, locale, true) || order.periodStart })
            : tm('fulfilled');
        setOpen((now) => (now ? { ...now, order, message, returnIn: RETURN_SECONDS } : now));
        toast.success(tm('fulfilled'));
        onPaid();
        loadProducts();
        reloadCurrent();
        return;
      }
      setOpen((now) => (now && !now.closing ? { ...now, order, message: '' } : now ? { ...now, order } : now));
    },
    [backToPlans, loadProducts, locale, onPaid, reloadCurrent, tm],
  );

  // Follow the open order: at once, then every 3 s until it is fulfilled.
  const orderNo = open?.order.subscriptionOrderNo ?? null;
  const done = open?.order.status === 'FULFILLED';
  useEffect(() => {
    if (!orderNo || done) return;
    let busy = false;
    const check = async () => {
      if (busy) return;
      busy = true;
      try {
        const order = readOrder(await subscriptionApi.getOrder(orderNo));
        if (order && live.current) settle(orderNo, order);
      } catch (error) {
        if (live.current && activeOrder.current === orderNo) {
          setOpen((now) => (now && !now.closing ? { ...now, message: errorText(error) } : now));
        }
      } finally {
        busy = false;
      }
    };
    void check();
    const timer = window.setInterval(() => void check(), ORDER_POLL_MS);
    return () => window.clearInterval(timer);
  }, [orderNo, done, settle]);

  // An unpaid order expires after 180 s and is closed.
  const waiting = open?.order.status === 'WAIT_PAY' && !open.closing;
  useEffect(() => {
    if (!orderNo || !waiting) return;
    const timer = window.setInterval(() => {
      setRemaining((now) => Math.max(0, now - 1));
    }, 1000);
    return () => window.clearInterval(timer);
  }, [orderNo, waiting]);
  useEffect(() => {
    // Once per order: a close that fails leaves the dialog with its error and the cancel button.
    if (!orderNo || !waiting || remaining > 0 || expired.current.has(orderNo)) return;
    expired.current.add(orderNo);
    void closeOrder(orderNo);
  }, [orderNo, waiting, remaining, closeOrder]);

  // After fulfilment, back to the plans in five seconds.
  const returnIn = open?.returnIn ?? null;
  useEffect(() => {
    if (returnIn === null) return;
    const timer = window.setTimeout(() => {
      if (returnIn <= 1) backToPlans();
      else setOpen((now) => (now ? { ...now, returnIn: returnIn - 1 } : now));
    }, 1000);
    return () => window.clearTimeout(timer);
  }, [returnIn, backToPlans]);

  const subscribe = async (product: SubscriptionProduct) => {
    if (creating || open) return;
    setCreating(true);
    try {
      const reply = await subscriptionApi.createOrder({ productCode: product.productCode, idempotencyKey: crypto.randomUUID() });
      const created = readCreatedOrder(reply);
      if (!live.current) return;
      if (!created) {
        toast.error(t('billingViews.fuel.qrFailed'));
        return;
      }
      activeOrder.current = created.order.subscriptionOrderNo;
      setRemaining(ORDER_LIFETIME_SECONDS);
      setOpen({ ...created, product, message: '', closing: false, returnIn: null });
    } catch (error) {
      if (live.current) toast.error(errorText(error));
    } finally {
      if (live.current) setCreating(false);
    }
  };

  const dismiss = () => {
    if (!open) return;
    if (open.order.status === 'WAIT_PAY') {
      if (!open.closing) void closeOrder(open.order.subscriptionOrderNo);
    } else backToPlans();
  };

  if (products.status === 'loading') {
    return (
      <div className="flex justify-center py-16 text-sm text-muted-foreground">
        <Spinner label={tm('loading')} />
      </div>
    );
  }
  if (products.status === 'failed') {
    return (
      <div className="flex flex-col items-center gap-3 py-16 text-sm">
        <p role="alert" className="text-destructive">
          {products.error}
        </p>
        <Button variant="outline" onClick={loadProducts}>
          {tm('refresh')}
        </Button>
      </div>
    );
  }
  if (products.list.length === 0) return <p className="py-16 text-center text-sm text-muted-foreground">{tm('none')}</p>;

  const cycles = billingCycles(products.list);
  const shown = products.list.filter((product) => product.periodValue === cycle);
  const cycleName = (months: number) => (months === 1 || months === 3 || months === 12 ? tm(`cycle${months}`) : String(months));

  return (
    <div className="space-y-4">
      <div role="group" aria-label={tm('cycles')} className="inline-flex gap-1 rounded-lg bg-muted p-1">
        {cycles.map((months) => (
          <button
            key={months}
            type="button"
            aria-pressed={cycle === months}
            onClick={() => setCycle(months)}
            className={cn(
              'inline-flex items-center gap-1.5 rounded-md px-3 py-1 text-sm font-medium text-muted-foreground',
              'focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none',
              cycle === months && 'bg-card text-foreground shadow-sm',
            )}
          >
            {cycleName(months)}
            {CYCLE_BONUS_PERCENT[months] !== undefined && (
              <span className="rounded bg-primary/10 px-1 text-xs text-primary">
                {tm('cycleBonus', { percent: CYCLE_BONUS_PERCENT[months] })}
              </span>
            )}
          </button>
        ))}
      </div>

      <ul className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
        {shown.map((product) => {
          const action = planAction(product, current, products.list);
          const label = tm(ACTION_KEY[action]);
          const disabled = action === 'current' || action === 'downgrade' || creating || open !== null;
          return (
            <li key={product.productCode} className="flex flex-col gap-3 rounded-lg border border-border bg-card p-4">
              <div className="flex items-center gap-2">
                <TierIcon rank={product.tierRank} />
                <h3 className="font-semibold">{product.tierName || product.productCode}</h3>
                {product.badgeText && (
                  <span className="ml-auto rounded bg-primary px-2 py-0.5 text-xs text-primary-foreground">{product.badgeText}</span>
                )}
              </div>
              {product.description && <p className="text-sm text-muted-foreground">{product.description}</p>}
              <div className="flex flex-wrap items-baseline gap-2">
                <span className="text-2xl font-bold">{formatPrice(product.priceAmount, product.currency, locale)}</span>
                {product.originalPriceAmount !== null &&
                  product.priceAmount !== null &&
                  product.originalPriceAmount > product.priceAmount && (
                    <s className="text-sm text-muted-foreground">
                      {tm('originalPrice', { amount: formatPrice(product.originalPriceAmount, product.currency, locale) })}
                    </s>
                  )}
                {product.discountText && <span className="text-xs text-destructive">{product.discountText}</span>}
              </div>
              {product.bonusCredits > 0 && (
                <p className="text-sm font-medium">{tm('monthlyCredits', { credits: formatCredits(product.bonusCredits) })}</p>
              )}
              {(product.highlights.length > 0 || product.limits.length > 0) && (
                <ul className="space-y-1 text-sm text-muted-foreground">
                  {product.highlights.map((highlight) => (
                    <li key={highlight}>• {highlight}</li>
                  ))}
                  {product.limits.map((limit) => (
                    <li key={`${limit.label}:${limit.value}`}>
                      {limit.label}
                      {limit.label && limit.value ? '：' : ''}
                      {limit.value}
                    </li>
                  ))}
                </ul>
              )}
              <div className="mt-auto space-y-1">
                <Button
                  className="w-full"
                  variant={action === 'current' || action === 'downgrade' ? 'outline' : 'primary'}
                  disabled={disabled}
                  aria-label={tm('subscribeTo', { action: label, name: product.tierName || product.productCode })}
                  onClick={() => void subscribe(product)}
                >
                  {label}
                </Button>
                {action === 'current' && current?.periodEnd && (
                  <p className="text-center text-xs text-muted-foreground">
                    {tm('currentUntil', { time: formatDate(current.periodEnd, locale) })}
                  </p>
                )}
              </div>
            </li>
          );
        })}
      </ul>

      <Dialog open={open !== null} onOpenChange={(next) => !next && dismiss()}>
        {open && (
          <DialogContent closeLabel={t('billingViews.recharge.close')} className="justify-items-center text-center">
            <DialogTitle>{tm('dialogTitle')}</DialogTitle>
            <DialogDescription>{open.order.tierName || open.product.tierName}</DialogDescription>
            {open.qrSvg && open.order.status === 'WAIT_PAY' && (
              <QrImage src={svgImageUrl(open.qrSvg)} alt={t('billingViews.recharge.qrAlt')} />
            )}
            <p className="text-lg font-semibold">
              {tm('pay', { amount: formatPrice(open.order.priceAmount, open.order.currency, locale) })}
            </p>
            {open.order.purchaseType === 'UPGRADE' &&
              open.order.priceAmount !== null &&
              open.product.priceAmount !== null &&
              open.order.priceAmount < open.product.priceAmount && (
                <p className="text-sm text-muted-foreground">
                  {tm('deducted', { amount: formatPrice(open.product.priceAmount - open.order.priceAmount, open.order.currency, locale) })}
                </p>
              )}
            <p className="text-sm">{tm('status', { status: orderStatusLabel(open.order.status, t) })}</p>
            {open.order.status === 'WAIT_PAY' && !open.closing && (
              <p className="text-sm">{t('billingViews.recharge.remaining', { time: clockText(remaining) })}</p>
            )}
            {open.message && (
              <p role="status" className="text-sm font-medium">
                {open.message}
              </p>
            )}
            {open.returnIn !== null && <p className="text-xs text-muted-foreground">{tm('backIn', { seconds: open.returnIn })}</p>}
            <p className="font-mono text-xs text-muted-foreground">{tm('orderNo', { orderNo: open.order.subscriptionOrderNo })}</p>
            {open.order.status === 'WAIT_PAY' ? (
              <Button variant="outline" disabled={open.closing} onClick={dismiss}>
                {tm('cancelPay')}
              </Button>
            ) : (
              <Button variant="outline" onClick={backToPlans}>
                {tm('backToPlans')}
              </Button>
            )}
          </DialogContent>
        )}
      </Dialog>
    </div>
  );
}
