// A page that starts without a network: the web view sends no "offline" event then.
it('takes the network state of the page from the start, and tries nothing again offline', async () => {
  vi.resetModules();
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
  const { onlineManager } = await import('@tanstack/react-query');
  const { retryWhileOnline } = await import('./queryClient');
  expect(onlineManager.isOnline()).toBe(false);
  expect(retryWhileOnline(0)).toBe(false);
  onlineManager.setOnline(true);
  expect(retryWhileOnline(0)).toBe(true);
});
