import { Providers } from './Providers';
import { RootPage } from './RootPage';
import type { View } from './routes';

// Every window kind shows the root page for now; the window table will pick a screen per view.
export function App({ view }: { view: View }) {
  return (
    <Providers>
      <RootPage key={view} />
    </Providers>
  );
}
