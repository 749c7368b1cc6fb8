import type { MouseEvent } from 'react';
import type { Components } from 'react-markdown';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { settingsApi } from '../native';

// Links in a text content of the cloud (agreements, notes) open in the system browser, and only
// web addresses do; a refused or failed link is told in a toast.
function openLink(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
  const href = event.currentTarget.getAttribute('href') ?? '';
  settingsApi.openExternal(href).catch((error: unknown) => toast.error(errorText(error)));
}

// What a page gives react-markdown (with `skipHtml`) to render a cloud text content.
export const textContentMarkdownComponents: Components = {
  a: ({ node: _node, children, href, ...props }) => (
    <a {...props} href={href} target="_blank" rel="noopener noreferrer" onClick={openLink}>
      {children}
    </a>
  ),
};
