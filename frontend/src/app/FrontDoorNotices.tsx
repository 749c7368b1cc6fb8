import { useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { tableText } from '../i18n';
import { isEnglishInterface } from '../lib/interfaceLanguage';
import { onPathToShow, type PathToShow } from '../services/windows';
import { hasShell, onConnectionEnd, setConnectionClosedWording, type ConnectionEnd } from '../shell';
import { Button } from '../ui';

// A command that fails because the page's connection ended says so in the page's language, the
// language it has when the failure comes.
setConnectionClosedWording(() => tableText(isEnglishInterface() ? 'en' : 'zh', 'frontDoor.connectionClosed'));

const PATH_NOTICE_ID = 'local-path';
// Information that closes by itself, as the notice of an opened tab does: long enough to reach its
// button with the keyboard, and held while the pointer is over it.
const PATH_NOTICE_MS = 6000;

// The page's own clipboard: the program's clipboard in a browser is only the bridge's memory.
function PathNotice({ path, folder }: PathToShow) {
  const { t } = useTranslation();
  const copy = () => {
    navigator.clipboard.writeText(path).then(
      () => toast.success(t('frontDoor.path.copied')),
      () => toast.error(t('frontDoor.path.copyFailed')),
    );
  };
  return (
    <div className="flex min-w-0 flex-col gap-2">
      <p>{t(folder ? 'frontDoor.path.folder' : 'frontDoor.path.file')}</p>
      <code className="font-mono text-xs break-all select-all">{path}</code>
      <Button size="sm" variant="outline" className="self-start" onClick={copy}>
        {t('frontDoor.path.copy')}
      </Button>
    </div>
  );
}

// Everything beside the cover, as a modal dialog leaves it: hidden from assistive technology and
// inert (nothing behind the cover works any more).
function setAsideOutside(cover: Element): () => void {
  const aside: { element: Element; hidden: string | null; inert: boolean }[] = [];
  for (const element of cover.ownerDocument.body.children) {
    if (element === cover || ['script', 'style', 'link', 'template'].includes(element.localName)) continue;
    aside.push({ element, hidden: element.getAttribute('aria-hidden'), inert: element.hasAttribute('inert') });
    element.setAttribute('aria-hidden', 'true');
    element.setAttribute('inert', '');
  }
  return () => {
    for (const { element, hidden, inert } of aside) {
      if (hidden === null) element.removeAttribute('aria-hidden');
      else element.setAttribute('aria-hidden', hidden);
      if (!inert) element.removeAttribute('inert');
    }
  };
}

// The cover over a page whose window another tab took over. It is drawn only in a browser tab,
// and every window's entry carries it, so it is a plain layer rather than the dialog primitive: the
// rest of the page is set aside behind it (nothing there works any more) and its one button has the
// focus.
function TakenOver({ workspace, onUseHere }: { workspace: boolean; onUseHere: () => void }) {
  const { t } = useTranslation();
  const titleId = useId();
  const detailId = useId();
  const layer = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const cover = layer.current;
    if (!cover) return undefined;
    button.current?.focus();
    return setAsideOutside(cover);
  }, []);
  return createPortal(
    <div ref={layer} className="fixed inset-0 z-[1000] flex items-center justify-center bg-overlay p-4">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={detailId}
        className="flex w-[min(32rem,calc(100vw-2rem))] flex-col gap-4 rounded-lg border border-border bg-card p-6 text-foreground shadow-xl"
      >
        <h2 id={titleId} className="text-lg font-semibold">
          {t(workspace ? 'frontDoor.takenOver.workspace' : 'frontDoor.takenOver.window')}
        </h2>
        <p id={detailId} className="text-sm text-muted-foreground">
          {t('frontDoor.takenOver.detail')}
        </p>
        <div className="flex justify-end">
          <Button ref={button} onClick={onUseHere}>
            {t('frontDoor.takenOver.useHere')}
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

// Loading the page again connects it anew, and a newer page takes the window over: the other tab
// is then told the same.
const loadAgain = () => window.location.reload();

/**
 * What the browser front door tells a window's page. A folder or file the user asked to see,
 * which a browser cannot show, is named in a notice with its path to copy. When another tab of
 * the same window takes it over, this page covers itself with a notice saying so, whose "Use
 * here" takes the window back. The desktop window has neither.
 */
export function FrontDoorNotices({ workspace = false, onUseHere = loadAgain }: { workspace?: boolean; onUseHere?: () => void }) {
  const [ended, setEnded] = useState<ConnectionEnd | null>(null);
  useEffect(() => (hasShell() ? onConnectionEnd(setEnded) : undefined), []);
  useEffect(
    () =>
      onPathToShow((shown) => {
        toast.info(<PathNotice {...shown} />, { id: PATH_NOTICE_ID, duration: PATH_NOTICE_MS, closeButton: true });
      }),
    [],
  );
  return ended === 'replaced' ? <TakenOver workspace={workspace} onUseHere={onUseHere} /> : null;
}
