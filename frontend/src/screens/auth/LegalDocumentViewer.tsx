import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import Markdown from 'react-markdown';
import { errorText } from '../../lib/errorText';
import { clientConfigService, textContentMarkdownComponents, type TextContentItem } from '../../services/client-config';
import { tableLanguage } from '../../services/edition';
import { FullScreenPanel, Spinner } from '../../ui';

export type LegalDocType = 'user_agreement' | 'privacy';

// The cloud's text key of each document.
const TEXT_KEY: Record<LegalDocType, string> = {
  user_agreement: 'user_agreement',
  privacy: 'privacy_policy',
};

const FALLBACK_TITLE_KEY: Record<LegalDocType, string> = {
  user_agreement: 'auth.legal.userAgreement',
  privacy: 'auth.legal.privacyPolicy',
};

export interface LegalDocumentViewerProps {
  docType?: LegalDocType | null;
  region: string;
  uiLanguage: string;
  onClose: () => void;
  portalContainer?: Element | null;
  autoFocusBack?: boolean;
  backLabel?: string;
  captureEscape?: boolean;
  trapFocus?: boolean;
}

type View =
  | { key: string | null; status: 'loading' }
  | { key: string | null; status: 'failed'; error: string }
  | { key: string | null; status: 'ready'; title: string; content: string };

// The user agreement or the privacy policy as the cloud currently has it for the edition and
// language, fetched each time it is opened. Open while `docType` is set.
export function LegalDocumentViewer({
  docType,
  region,
  uiLanguage,
  onClose,
  portalContainer,
  autoFocusBack,
  backLabel,
  captureEscape,
  trapFocus,
}: LegalDocumentViewerProps) {
  const { t } = useTranslation('translation', { lng: tableLanguage(uiLanguage) });
  const requestKey = docType ? `${docType}\n${region}\n${uiLanguage}` : null;

  // A new opening starts from "loading" in its very first render; closing keeps what was shown
  // for the fade-out but marks it stale, so the next opening never shows an old error.
  const [view, setView] = useState<View>({ key: requestKey, status: 'loading' });
  if (view.key !== requestKey) {
    if (requestKey !== null) setView({ key: requestKey, status: 'loading' });
    else if (view.key !== null) setView({ ...view, key: null });
  }

  useEffect(() => {
    if (!docType || requestKey === null) return;
    let current = true; // answers for a closed or changed document are dropped
    const textKey = TEXT_KEY[docType];
    clientConfigService
      .getTextContents({ region, language: uiLanguage, keys: [textKey] })
      .then((items: TextContentItem[]) => {
        const list = Array.isArray(items) ? items : [];
        const item = list.find((entry) => entry?.key === textKey) ?? list[0];
        if (!item) throw new Error('region text content missing');
        const title = typeof item.title === 'string' && item.title.trim() ? item.title : '';
        const content = typeof item.contentMarkdown === 'string' ? item.contentMarkdown : '';
        if (current) setView({ key: requestKey, status: 'ready', title, content });
      })
      .catch((error: unknown) => {
        if (current) setView({ key: requestKey, status: 'failed', error: errorText(error) });
      });
    return () => {
      current = false;
    };
  }, [docType, region, uiLanguage, requestKey]);

  const [shownType, setShownType] = useState(docType ?? null);
  if (docType && docType !== shownType) setShownType(docType);
  const fallbackTitle = shownType ? t(FALLBACK_TITLE_KEY[shownType]) : '';
  const title = view.status === 'ready' && view.title ? view.title : fallbackTitle;

  return (
    <FullScreenPanel
      isOpen={Boolean(docType)}
      title={title}
      onClose={onClose}
      portalContainer={portalContainer}
      autoFocusBack={autoFocusBack}
      backLabel={backLabel ?? t('common.back')}
      captureEscape={captureEscape}
      trapFocus={trapFocus}
      contentClassName="px-4 py-6 sm:px-8"
    >
      <article className="mx-auto w-full max-w-4xl rounded-lg border border-border bg-card p-6 shadow-sm sm:p-10">
        {view.status === 'loading' && (
          <div className="flex justify-center py-16 text-sm text-muted-foreground">
            <Spinner label={t('auth.legal.loading')} />
          </div>
        )}
        {view.status === 'failed' && (
          <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 p-4 text-sm break-words text-destructive">
            {view.error || t('auth.legal.loadFailed')}
          </div>
        )}
        {view.status === 'ready' &&
          (view.content.trim() ? (
            <div className={markdownClasses}>
              <Markdown skipHtml components={textContentMarkdownComponents}>
                {view.content}
              </Markdown>
            </div>
          ) : (
            <p className="py-16 text-center text-sm text-muted-foreground">{t('auth.legal.empty')}</p>
          ))}
      </article>
    </FullScreenPanel>
  );
}

// Typography for the rendered document, in the page's colour roles so both themes read well.
const markdownClasses = [
  'text-sm leading-7 text-foreground break-words',
  '[&_h1]:mt-2 [&_h1]:mb-4 [&_h1]:text-2xl [&_h1]:font-semibold',
  '[&_h2]:mt-8 [&_h2]:mb-3 [&_h2]:text-xl [&_h2]:font-semibold',
  '[&_h3]:mt-6 [&_h3]:mb-2 [&_h3]:text-base [&_h3]:font-semibold',
  '[&_p]:my-3 [&_ul]:my-3 [&_ul]:list-disc [&_ul]:pl-6 [&_ol]:my-3 [&_ol]:list-decimal [&_ol]:pl-6 [&_li]:my-1',
  '[&_a]:text-primary [&_a]:underline [&_a]:underline-offset-2 [&_a]:rounded-sm',
  '[&_a:focus-visible]:outline-none [&_a:focus-visible]:ring-2 [&_a:focus-visible]:ring-ring',
  '[&_blockquote]:my-4 [&_blockquote]:border-l-4 [&_blockquote]:border-border [&_blockquote]:pl-4 [&_blockquote]:text-muted-foreground',
  '[&_code]:rounded [&_code]:bg-muted [&_code]:px-1 [&_code]:font-mono [&_code]:text-[0.85em]',
  '[&_hr]:my-6 [&_hr]:border-border',
  '[&_table]:my-4 [&_table]:w-full [&_table]:border-collapse [&_th]:border [&_th]:border-border [&_th]:bg-muted [&_th]:p-2 [&_th]:text-left',
  '[&_td]:border [&_td]:border-border [&_td]:p-2',
].join(' ');
