import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import Markdown from 'react-markdown';
import { errorText } from '../../lib/errorText';
import { clientConfigService, textContentMarkdownComponents, type TextContentItem } from '../../services/client-config';
import { Popover, PopoverContent, PopoverTrigger, cn, focusRing } from '../../ui';

const NOTE_KEY = 'credit_note';

type Note = { status: 'loading' } | { status: 'failed'; error: string } | { status: 'ready'; markdown: string };

// The pricing note the cloud keeps for the region and language, read once per window.
export function useCreditNote(region: string, uiLanguage: string): Note {
  const [note, setNote] = useState<Note>({ status: 'loading' });
  useEffect(() => {
    let current = true;
    setNote({ status: 'loading' });
    clientConfigService
      .getTextContents({ region, language: uiLanguage, keys: [NOTE_KEY] })
      .then((items: TextContentItem[]) => {
        const list = Array.isArray(items) ? items : [];
        const item = list.find((entry) => entry?.key === NOTE_KEY) ?? list[0];
        if (!item) throw new Error('credit_note missing');
        const markdown = typeof item.contentMarkdown === 'string' ? item.contentMarkdown.trim() : '';
        if (current) setNote({ status: 'ready', markdown });
      })
      .catch((error: unknown) => {
        if (current) setNote({ status: 'failed', error: errorText(error) });
      });
    return () => {
      current = false;
    };
  }, [region, uiLanguage]);
  return note;
}

const markdownClasses = [
  'text-sm leading-6 break-words',
  '[&_p]:my-2 [&_ul]:my-2 [&_ul]:list-disc [&_ul]:pl-5 [&_ol]:my-2 [&_ol]:list-decimal [&_ol]:pl-5',
  '[&_h1]:text-base [&_h1]:font-semibold [&_h2]:text-sm [&_h2]:font-semibold [&_h3]:font-semibold',
  '[&_a]:text-primary [&_a]:underline [&_a:focus-visible]:outline-none [&_a:focus-visible]:ring-2 [&_a:focus-visible]:ring-ring',
  '[&_table]:my-2 [&_table]:w-full [&_th]:border [&_th]:border-border [&_th]:p-1 [&_td]:border [&_td]:border-border [&_td]:p-1',
].join(' ');

// The "[credit notes]" link of the description header and its pop-over.
export function CreditNoteLink({ note }: { note: Note }) {
  const { t } = useTranslation('translation', { keyPrefix: 'billingViews.credits' });
  return (
    <Popover>
      <PopoverTrigger className={cn('ml-1 rounded-sm text-xs font-normal text-primary hover:underline', focusRing)}>
        {t('noteLink')}
      </PopoverTrigger>
      <PopoverContent className="max-h-[60vh] w-96 overflow-y-auto" aria-label={t('noteTitle')}>
        {note.status === 'loading' && <p className="text-sm text-muted-foreground">{t('noteLoading')}</p>}
        {note.status === 'failed' && <p className="text-sm text-destructive">{t('noteFailed', { error: note.error })}</p>}
        {note.status === 'ready' &&
          (note.markdown ? (
            <div className={markdownClasses}>
              <Markdown skipHtml components={textContentMarkdownComponents}>
                {note.markdown}
              </Markdown>
            </div>
          ) : (
            <p className="text-sm text-muted-foreground">{t('noteEmpty')}</p>
          ))}
      </PopoverContent>
    </Popover>
  );
}
