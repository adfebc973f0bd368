import { render, screen } from '@testing-library/react';
import { AppRoot } from './AppRoot';

test('the root renders the product name', () => {
  render(<AppRoot />);
  expect(screen.getByRole('heading', { name: 'Zorpavello' })).toBeInTheDocument();
});
