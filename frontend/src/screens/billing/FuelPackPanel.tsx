import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { clientConfigApi, payApi } from '../../services/native';
import { Button, Input, cn } from '../../ui';
import { formatCredits } from './credits';
import {
  clockText,
  creditsForYuan,
  DEFAULT_AMOUNTS,
  ORDER_LIFETIME_SECONDS,
  ORDER_POLL_MS,
  parseCustomAmount,
  readFuelPackOrder,
  readPayStatus,
  readPriceAmounts,
  type FuelPackOrder,
} from './model/fuelPack';
import { svgImageUrl } from './model/qr';
import { QrImage } from './QrImage';

export interface FuelPackPanelProps {
  memberId: string;
  onPaid(): void;
  onClose(): void;
}

type Phase = 'idle' | 'creating' | 'waiting' | 'success' | 'failed' | 'error';

interface Shown {
  phase: Phase;
  amountYuan: number | null;
  order: FuelPackOrder | null;
  message: string;
}

interface Poll {
  order: FuelPackOrder;
  amountYuan: number;
  timer: number;
  expiry?: number;
  replaced: boolean;
  busy: boolean;
}

const IDLE: Shown = { phase: 'idle', amountYuan: null, order: null, message: '' };

// Credit fuel packs paid by WeChat QR code. Each order lives 180 s and is then replaced by a
// fresh one of the same amount. A replaced order keeps being watched for another 180 s: the
// user may have scanned it just before it was replaced, and that payment must still count.
export function FuelPackPanel({ memberId, onPaid, onClose }: FuelPackPanelProps) {
  const { t } = useTranslation();
  const tf = useCallback((key: string, values?: Record<string, unknown>) => t(`billingViews.fuel.${key}`, values ?? {}), [t]);
  const [amounts, setAmounts] = useState<number[]>([...DEFAULT_AMOUNTS]);
  const [custom, setCustom] = useState('');
  const [customError, setCustomError] = useState('');
  const [shown, setShown] = useState<Shown>(IDLE);
  const [countdown, setCountdown] = useState(ORDER_LIFETIME_SECONDS);
  const customId = useId();

  const live = useRef(true);
  const request = useRef(0);
  const polls = useRef(new Map<string, Poll>());
  const remaining = useRef(ORDER_LIFETIME_SECONDS);

  useEffect(() => {
    let current = true;
    clientConfigApi
      .get('pay_order_prices')
      .then((value) => {
        if (!current) return;
        const list = readPriceAmounts(value);
        setAmounts(list);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);

  const stopPoll = useCallback((orderNo: string) => {
    const poll = polls.current.get(orderNo);
    if (!poll) return;
    window.clearInterval(poll.timer);
    window.clearTimeout(poll.expiry);
    polls.current.delete(orderNo);
  }, []);

  const stopAll = useCallback(() => {
    for (const orderNo of [...polls.current.keys()]) stopPoll(orderNo);
  }, [stopPoll]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      stopAll();
    };
  }, [stopAll]);

  const paidRef = useRef<(poll: Poll) => void>(() => undefined);
  paidRef.current = (poll: Poll) => {
    stopAll();
    request.current += 1; // an order still being created is no longer wanted
    setShown({ phase: 'success', amountYuan: poll.amountYuan, order: null, message: tf('paid') });
    toast.success(t('projects.recharge.fuelPackSuccess', { amount: poll.amountYuan, defaultValue: tf('successDefault') }));
    onPaid();
  };

  const check = useCallback(
    async (poll: Poll) => {
      if (poll.busy) return;
      poll.busy = true;
      let reply: unknown;
      try {
        reply = await payApi.queryWechatOrder(poll.order.orderNo);
      } catch (error) {
        poll.busy = false;
        if (live.current && !poll.replaced && polls.current.has(poll.order.orderNo)) {
          setShown((now) => (now.order === poll.order ? { ...now, message: errorText(error) } : now));
        }
        return;
      }
      poll.busy = false;
      if (!live.current || !polls.current.has(poll.order.orderNo)) return;
      const status = readPayStatus(reply);
      if (status === 'paid') {
        paidRef.current(poll);
      } else if (status === 'closed' && !poll.replaced) {
        stopPoll(poll.order.orderNo);
        setShown((now) => (now.order === poll.order ? { ...now, phase: 'failed', message: tf('closed') } : now));
      }
    },
    [stopPoll, tf],
  );

  // The shown order steps aside: it is watched for one more lifetime, then forgotten.
  const retire = useCallback(() => {
    for (const poll of polls.current.values()) {
      if (poll.replaced) continue;
      poll.replaced = true;
      poll.expiry = window.setTimeout(() => stopPoll(poll.order.orderNo), ORDER_LIFETIME_SECONDS * 1000);
    }
  }, [stopPoll]);

  const createOrder = useCallback(
    async (amountYuan: number) => {
      const id = ++request.current;
      retire();
      remaining.current = ORDER_LIFETIME_SECONDS;
      setCountdown(ORDER_LIFETIME_SECONDS);
      setShown({ phase: 'creating', amountYuan, order: null, message: tf('creating') });
      let reply: unknown;
      try {
        reply = await payApi.createWechatQrCode({
          memberId,
          amountYuan,
          subject: tf('subject'),
          body: tf('body', { amount: amountYuan }),
          orderType: 'fuel_pack',
        });
      } catch (error) {
        if (live.current && id === request.current) {
          setShown({ phase: 'error', amountYuan, order: null, message: errorText(error) });
        }
        return;
      }
      if (!live.current || id !== request.current) return;
      const order = readFuelPackOrder(reply, amountYuan, id);
      if (!order) {
        setShown({ phase: 'error', amountYuan, order: null, message: tf('qrFailed') });
        return;
      }
      const poll: Poll = { order, amountYuan, timer: 0, replaced: false, busy: false };
      poll.timer = window.setInterval(() => void check(poll), ORDER_POLL_MS);
      polls.current.set(order.orderNo, poll);
      setShown({ phase: 'waiting', amountYuan, order, message: tf('scan') });
    },
    [memberId, retire, check, tf],
  );

  // The order's lifetime, counted down each second; at its end a new order of the same amount.
  const renewRef = useRef(createOrder);
  renewRef.current = createOrder;
  const waitingOrder = shown.phase === 'waiting' ? shown.order : null;
  useEffect(() => {
    if (!waitingOrder) return;
    const timer = window.setInterval(() => {
      const next = remaining.current - 1;
      if (next < 1) {
        void renewRef.current(waitingOrder.amountFen / 100);
        return;
      }
      remaining.current = next;
      setCountdown(next);
    }, 1000);
    return () => window.clearInterval(timer);
  }, [waitingOrder]);

  const choose = (amountYuan: number) => void createOrder(amountYuan);
  // One selection state: the amount of the order on show. Until one is chosen, no card is marked
  // and the side panel asks for an amount.
  const selected = shown.phase === 'idle' ? null : shown.amountYuan;

  const checkCustom = (): number | null => {
    if (custom.trim() === '') {
      setCustomError('');
      return null;
    }
    const amount = parseCustomAmount(custom);
    setCustomError(amount === null ? tf('customInvalid') : '');
    return amount;
  };

  const buyCustom = () => {
    const amount = checkCustom();
    if (amount !== null) choose(amount);
    else if (custom.trim() === '') setCustomError(tf('customInvalid'));
  };

  const hasOrder = shown.phase !== 'idle' && shown.phase !== 'success' && shown.amountYuan !== null;

  return (
    <section className="grid gap-6 md:grid-cols-[minmax(0,1fr)_18rem]" aria-label={t('billingViews.recharge.tabFuelPacks')}>
      <div className="space-y-4">
        <h2 className="text-sm font-medium text-muted-foreground">{tf('amounts')}</h2>
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-3">
          {amounts.map((amount) => {
            const yuan = tf('yuan', { amount: formatCredits(amount) });
            const credits = tf('aboutCredits', { credits: formatCredits(creditsForYuan(amount)) });
            return (
              <Button
                key={amount}
                variant="outline"
                aria-pressed={selected === amount}
                aria-label={`${yuan} ${credits}`}
                className={cn(
                  'h-auto flex-col items-start gap-1 p-4 text-left',
                  selected === amount && 'border-primary ring-1 ring-primary',
                )}
                onClick={() => choose(amount)}
              >
                <span className="text-lg font-semibold">{yuan}</span>
                <span className="text-xs text-muted-foreground">{credits}</span>
              </Button>
            );
          })}
        </div>
        <div className="space-y-1">
          <label htmlFor={customId} className="text-sm font-medium">
            {tf('custom')}
          </label>
          <div className="flex gap-2">
            <Input
              id={customId}
              inputMode="numeric"
              placeholder={tf('customPlaceholder')}
              value={custom}
              aria-invalid={customError !== ''}
              aria-describedby={customError ? `${customId}-error` : undefined}
              onChange={(event) => setCustom(event.target.value)}
              onBlur={checkCustom}
              onKeyDown={(event) => {
                if (event.key === 'Enter') buyCustom();
              }}
              className="max-w-40"
            />
            <Button variant="outline" onClick={buyCustom}>
              {tf('customBuy')}
            </Button>
          </div>
          {customError && (
            <p id={`${customId}-error`} role="alert" className="text-xs text-destructive">
              {customError}
            </p>
          )}
        </div>
      </div>

      <div className="flex flex-col items-center gap-3 rounded-lg border border-border bg-card p-4 text-center">
        {shown.phase === 'idle' && <p className="py-16 text-sm text-muted-foreground">{tf('pickAmount')}</p>}
        {shown.phase === 'waiting' && shown.order && (
          <>
            <QrImage src={svgImageUrl(shown.order.qrSvg)} alt={t('billingViews.recharge.qrAlt')} />
            <p className="text-sm">{t('billingViews.recharge.remaining', { time: clockText(countdown) })}</p>
          </>
        )}
        {shown.phase === 'creating' && <div className="size-56 animate-pulse rounded-md bg-muted motion-reduce:animate-none" aria-hidden />}
        {shown.message && (
          <p
            role={shown.phase === 'error' || shown.phase === 'failed' ? 'alert' : 'status'}
            className={cn(
              'text-sm',
              (shown.phase === 'error' || shown.phase === 'failed') && 'text-destructive',
              shown.phase === 'success' && 'text-lg font-semibold text-emerald-700 dark:text-emerald-400',
            )}
          >
            {shown.message}
          </p>
        )}
        {hasOrder && (
          <Button variant="outline" size="sm" onClick={() => void createOrder(shown.amountYuan as number)}>
            {tf('refreshQr')}
          </Button>
        )}
        {shown.phase === 'success' && <Button onClick={onClose}>{t('billingViews.recharge.close')}</Button>}
      </div>
    </section>
  );
}
