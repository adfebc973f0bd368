import { Component, type ErrorInfo, type ReactNode } from 'react';
import { loggableError } from '../shared/kit/loggableError';

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[error-boundary]', loggableError(error), info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 bg-app-bg p-6 text-center text-app-text">
        <h1 className="text-xl font-bold">Something went wrong</h1>
        <p className="text-sm text-app-text-secondary">{error.message}</p>
        <button
          type="button"
          onClick={() => this.setState({ error: null })}
          className="rounded-xl bg-app-primary px-5 py-2.5 font-semibold text-white hover:bg-app-primary-dark"
        >
          Try again
        </button>
      </div>
    );
  }
}
