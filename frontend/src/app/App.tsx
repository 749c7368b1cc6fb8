import { AuthGate, QuorVelAuthProvider } from '../screens/auth';
import { MainWindow } from './MainWindow';
import { Providers } from './Providers';
import { RootPage } from './RootPage';
import type { View } from './routes';

// Every window reads the session and shows the sign-in page until signed in. The main window
// carries the account; the other window kinds show the start page until their screens exist.
export function App({ view }: { view: View }) {
  return (
    <Providers>
      <QuorVelAuthProvider>
        <AuthGate>
          {view === 'projects' ? (
            <MainWindow />
          ) : (
            <div className="flex min-h-screen flex-col">
              <RootPage key={view} />
            </div>
          )}
        </AuthGate>
      </QuorVelAuthProvider>
    </Providers>
  );
}
