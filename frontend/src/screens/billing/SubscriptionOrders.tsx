import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../lib/errorText';
import { subscriptionApi } from '../../services/native';
import { Button, Spinner } from '../../ui';
import { orderStatusLabel } from './MembershipPanel';
import { formatDate, formatPrice, readOrderPage, type SubscriptionOrder } from './model/subscription';

export const ORDER_PAGE_SIZE = 10;

type Page = { status: 'loading' } | { status: 'failed'; error: string } | { status: 'ready'; records: SubscriptionOrder[]; pages: number };

// The member's subscription orders, ten a page; fuel-pack top-ups are not among them.
export function SubscriptionOrders({ locale, onBack }: { locale: string; onBack(): void }) {
  const { t } = useTranslation();
  const tm = (key: string, values?: Record<string, unknown>) => t(`billingViews.membership.${key}`, values ?? {});
  const [pageNum, setPageNum] = useState(1);
  const [page, setPage] = useState<Page>({ status: 'loading' });

  useEffect(() => {
    let current = true;
    setPage({ status: 'loading' });
    subscriptionApi
      .listOrders(pageNum, ORDER_PAGE_SIZE)
      .then((reply) => current && setPage({ status: 'ready', ...readOrderPage(reply) }))
      .catch((error: unknown) => current && setPage({ status: 'failed', error: errorText(error) }));
    return () => {
      current = false;
    };
  }, [pageNum]);

  const pages = page.status === 'ready' ? page.pages : 1;
  return (
    <section className="space-y-4" aria-labelledby="subscription-orders-title">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <h2 id="subscription-orders-title" className="font-semibold">
            {tm('historyTitle')}
          </h2>
          <p className="text-xs text-muted-foreground">{tm('historyNote')}</p>
        </div>
        <Button variant="outline" size="sm" onClick={onBack}>
          {tm('backToPlans')}
        </Button>
      </div>
      {page.status === 'loading' && (
        <div className="flex justify-center py-10 text-sm text-muted-foreground">
          <Spinner label={tm('historyLoading')} />
        </div>
      )}
      {page.status === 'failed' && (
        <p role="alert" className="py-10 text-center text-sm text-destructive">
          {page.error}
        </p>
      )}
      {page.status === 'ready' &&
        (page.records.length === 0 ? (
          <p className="py-10 text-center text-sm text-muted-foreground">{tm('historyEmpty')}</p>
        ) : (
          <ul className="divide-y divide-border rounded-lg border border-border bg-card">
            {page.records.map((order) => (
              <li key={order.subscriptionOrderNo} className="flex flex-wrap items-center justify-between gap-2 p-3 text-sm">
                <div>
                  <div className="font-medium">{order.tierName || '-'}</div>
                  <div className="font-mono text-xs text-muted-foreground">{tm('orderNo', { orderNo: order.subscriptionOrderNo })}</div>
                  <div className="text-xs text-muted-foreground">{formatDate(order.fulfilledTime || order.paidTime, locale, true)}</div>
                </div>
                <div className="text-right">
                  <div className="font-semibold">{formatPrice(order.priceAmount, order.currency, locale)}</div>
                  <div className="text-xs text-muted-foreground">{orderStatusLabel(order.status, t)}</div>
                </div>
              </li>
            ))}
          </ul>
        ))}
      <nav className="flex items-center justify-center gap-3 text-sm">
        <Button variant="outline" size="sm" disabled={pageNum <= 1 || page.status === 'loading'} onClick={() => setPageNum((n) => n - 1)}>
          {tm('previous')}
        </Button>
        <span>
          {pageNum} / {pages}
        </span>
        <Button
          variant="outline"
          size="sm"
          disabled={pageNum >= pages || page.status === 'loading'}
          onClick={() => setPageNum((n) => n + 1)}
        >
          {tm('next')}
        </Button>
      </nav>
    </section>
  );
}
