export function AppRoot() {
  return (
    <main className="flex h-full items-center justify-center bg-app-bg">
      <div className="rounded-2xl border border-app-border bg-app-card px-10 py-8 text-center shadow-sm">
        <h1 className="text-2xl font-semibold text-app-text">Zorpavello</h1>
        <p className="mt-2 text-app-text-secondary">Starting…</p>
      </div>
    </main>
  );
}
