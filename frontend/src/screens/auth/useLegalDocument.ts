import { useCallback, useEffect, useRef, useState } from 'react';
import type { LegalDocType } from './LegalDocumentViewer';

// Which legal document is open over a form, and the link that opened it: focus goes back to
// that link when the document closes, also where pressing a button does not focus it.
export function useLegalDocument() {
  const [docType, setDocType] = useState<LegalDocType | null>(null);
  const opener = useRef<HTMLElement | null>(null);

  const open = useCallback((next: LegalDocType, link: HTMLElement) => {
    opener.current = link;
    setDocType(next);
  }, []);
  const close = useCallback(() => setDocType(null), []);
  const forget = useCallback(() => {
    opener.current = null;
    setDocType(null);
  }, []);

  useEffect(() => {
    if (docType !== null || !opener.current) return;
    const link = opener.current;
    opener.current = null;
    if (link.isConnected) link.focus();
  }, [docType]);

  return { docType, open, close, forget };
}
