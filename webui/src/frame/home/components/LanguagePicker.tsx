import { Check, Search, X } from 'react-feather';
import { LANGUAGES, languageDisplayName } from '../../languages/languageList';

interface Props {
  current: string;
  search: string;
  onSearch: (text: string) => void;
  onChoose: (name: string) => void;
  onDismiss: () => void;
}

export function LanguagePicker({ current, search, onSearch, onChoose, onDismiss }: Props) {
  const needle = search.toLowerCase();
  const matches = LANGUAGES.filter((name) => languageDisplayName(name).toLowerCase().includes(needle));
  return (
    <div data-testid="language-backdrop" className="fixed inset-0 z-40 flex items-center justify-center bg-black/35 px-5" onClick={onDismiss}>
      <div
        role="dialog"
        aria-label="Language"
        className="w-full max-w-[320px] overflow-hidden rounded-2xl bg-white shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center gap-2 border-b border-app-border px-3 py-2">
          <Search size={16} className="text-app-text-secondary" aria-hidden="true" />
          <input
            type="text"
            autoFocus
            placeholder="Search"
            aria-label="Search"
            value={search}
            onChange={(event) => onSearch(event.target.value)}
            className="min-w-0 flex-1 bg-transparent py-1 text-sm outline-none"
          />
          {search !== '' && (
            <button type="button" aria-label="Clear search" onClick={() => onSearch('')} className="rounded p-1 hover:bg-app-hover">
              <X size={16} />
            </button>
          )}
        </div>
        <ul role="listbox" aria-label="Languages" className="max-h-[300px] overflow-y-auto">
          {matches.length === 0 && <li className="px-4 py-3 text-sm text-app-text-secondary">No languages found</li>}
          {matches.map((name, index) => {
            const selected = name === current;
            return (
              <li
                key={name}
                role="option"
                aria-selected={selected}
                onClick={() => onChoose(name)}
                className={`flex cursor-pointer items-center justify-between px-4 py-2.5 text-sm hover:bg-app-hover ${
                  index < matches.length - 1 ? 'border-b border-app-border' : ''
                } ${selected ? 'font-bold text-[#3064c5]' : ''}`}
              >
                {languageDisplayName(name)}
                {selected && <Check size={16} aria-hidden="true" />}
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}
