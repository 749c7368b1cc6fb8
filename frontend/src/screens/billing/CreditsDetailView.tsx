import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { memberApi, subscriptionApi } from '../../services/native';
import { closeOwnWindow, setWindowTitle } from '../../shell';
import { Button, Spinner, cn } from '../../ui';
import type { BillingAccount } from './account';

import { CreditNoteLink, useCreditNote } from './CreditNote';
import { formatCredits } from './credits';
import { hasNextPage, LEDGER_PAGE_SIZE, readLedgerPage, signedAmount, totalPages, type Language, type LedgerPage } from './model/ledger';
import { readCurrentSubscription } from './model/subscription';

export interface CreditsDetailViewProps {
  account: Pick<BillingAccount, 'region' | 'uiLanguage'>;
}

const EMPTY_PAGE: LedgerPage = { rows: [], total: null, pages: null, pageNum: null, pageSize: null };

// The subscription credits left, shown on every row: 0 without a subscription, unknown when
// the read fails.
function useSubscriptionCredits(): number | null {
  const [credits, setCredits] = useState<number | null>(null);
  useEffect(() => {
    let current = true;
    subscriptionApi
      .getCurrent()
      .then((reply) => {
        if (current) setCredits(readCurrentSubscription(reply)?.subscriptionAvailableCredits ?? 0);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  return credits;
}

// The credit spending records window: the member's ledger, 30 rows a page.
export function CreditsDetailView({ account }: CreditsDetailViewProps) {
  const { t, i18n } = useTranslation();
  const language: Language = i18n.language === 'en' ? 'en' : 'zh';
  const [pageNum, setPageNum] = useState(1);
  const [page, setPage] = useState<LedgerPage>(EMPTY_PAGE);
  const [loading, setLoading] = useState(true);
  const subscriptionCredits = useSubscriptionCredits();
  const note = useCreditNote(account.region, account.uiLanguage);

  useEffect(() => {
    const title = t('projects.creditTransactionsWindowTitle');
    document.title = title;
    setWindowTitle(title).catch(() => undefined);
  }, [t]);

  useEffect(() => {
    let current = true;
    setLoading(true);
    memberApi
      .getTransactions(pageNum, LEDGER_PAGE_SIZE, { includeRecharge: true })
      .then((reply) => {
        if (current) setPage(readLedgerPage(reply, language));
      })
      .catch((error: unknown) => {
        if (!current) return;
        toast.error(t('billingViews.credits.loadFailed', { error: errorText(error) }));
        setPage(EMPTY_PAGE);
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [pageNum, language, t]);

  const close = useCallback(() => {
    closeOwnWindow().catch((error: unknown) => toast.error(t('billingViews.credits.closeFailed', { error: errorText(error) })));
  }, [t]);

  const pages = totalPages(page);
  const canPrevious = pageNum > 1 && !loading;
  const canNext = !loading && hasNextPage(pageNum, page);
  const columns = [
    'colTransactionNo',
    'colAmount',
    'colSubscriptionConsumed',
    'colTopUpConsumed',
    'colSubscriptionBalance',
    'colBalance',
  ] as const;

  return (
    <main className="flex h-screen flex-col bg-background text-foreground">
      <h1 className="sr-only">{t('projects.creditTransactionsWindowTitle')}</h1>
      <div className="min-h-0 flex-1 overflow-auto p-4">
        <table className="w-full border-collapse text-sm" aria-label={t('billingViews.credits.tableName')} aria-busy={loading}>
          <thead className="sticky top-0 bg-card">
            <tr className="border-b border-border text-left text-xs text-muted-foreground">
              <th scope="col" className="p-2 font-medium">
                {t('billingViews.credits.colDescription')}
                <CreditNoteLink note={note} />
              </th>
              {columns.map((column) => (
                <th key={column} scope="col" className="p-2 text-right font-medium whitespace-nowrap">
                  {t(`billingViews.credits.${column}`)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {page.rows.map((row) => (
              <tr key={row.id} className="border-b border-border align-top">
                <td className="p-2">
                  <div className="font-medium">{row.description}</div>
                  <div className="mt-0.5 flex flex-wrap gap-x-3 text-xs text-muted-foreground">
                    {row.createdAt && <span>{row.createdAt}</span>}
                    <span>{row.type}</span>
                    <span>{row.status}</span>
                  </div>
                </td>
                <td className="p-2 text-right font-mono text-xs break-all">{row.transactionNo}</td>
                <td
                  className={cn(
                    'p-2 text-right font-medium tabular-nums whitespace-nowrap',
                    row.direction === 'debit' ? 'text-destructive' : 'text-emerald-700 dark:text-emerald-400',
                  )}
                >
                  {signedAmount(row, formatCredits)}
                </td>
                <td className="p-2 text-right tabular-nums">{formatCredits(row.subscriptionConsumed)}</td>
                <td className="p-2 text-right tabular-nums">{formatCredits(row.topUpConsumed)}</td>
                <td className="p-2 text-right tabular-nums">{formatCredits(subscriptionCredits)}</td>
                <td className="p-2 text-right tabular-nums">{formatCredits(row.balance)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {loading && (
          <div className="flex justify-center py-10 text-sm text-muted-foreground">
            <Spinner label={t('billingViews.credits.loading')} />
          </div>
        )}
        {!loading && page.rows.length === 0 && (
          <p className="py-10 text-center text-sm text-muted-foreground">{t('billingViews.credits.empty')}</p>
        )}
      </div>
      <footer className="flex flex-wrap items-center justify-between gap-3 border-t border-border bg-card px-4 py-3 text-sm">
        <span className="text-muted-foreground">
          {page.total !== null
            ? t('billingViews.credits.totalCount', { count: page.total })
            : t('billingViews.credits.pageCount', { count: page.rows.length })}
        </span>
        <nav className="flex items-center gap-2" aria-label={t('billingViews.credits.paging')}>
          <Button variant="outline" size="sm" disabled={!canPrevious} onClick={() => setPageNum((n) => n - 1)}>
            {t('billingViews.credits.previous')}
          </Button>
          <span aria-live="polite">{t('billingViews.credits.pageOf', { page: pageNum, totalPages: pages ?? 1 })}</span>
          <Button variant="outline" size="sm" disabled={!canNext} onClick={() => setPageNum((n) => n + 1)}>
            {t('billingViews.credits.next')}
          </Button>
          <Button size="sm" onClick={close}>
            {t('billingViews.credits.close')}
          </Button>
        </nav>
      </footer>
    </main>
  );
}
