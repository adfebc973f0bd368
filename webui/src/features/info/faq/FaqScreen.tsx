import { Fragment, useState } from 'react';
import { ChevronDown } from 'react-feather';
import { InfoScreenFrame } from '../about/components/InfoScreenFrame';
import { FAQ_ITEMS } from './faqItems';

export function FaqScreen() {
  const [openIndex, setOpenIndex] = useState<number | null>(null);
  return (
    <InfoScreenFrame title="FAQs" width={672}>
      <div className="rounded-2xl border border-app-border bg-app-card">
        {FAQ_ITEMS.map((item, index) => {
          const open = openIndex === index;
          return (
            <Fragment key={item.question}>
              {index > 0 && <div className="mx-4 h-px bg-[#A3AAB3]/40" />}
              <button
                type="button"
                aria-expanded={open}
                onClick={() => setOpenIndex(open ? null : index)}
                className="flex w-full items-center justify-between gap-3 px-4 py-4 text-left"
              >
                <span className="text-sm font-medium">{item.question}</span>
                <ChevronDown
                  size={20}
                  aria-hidden="true"
                  className={`shrink-0 text-app-text-secondary transition-transform duration-200 ${open ? 'rotate-180' : ''}`}
                />
              </button>
              {open && (
                <div className="flex flex-col gap-2 px-4 pb-4 text-sm leading-relaxed text-[#4E565F]">
                  {item.answer.map((paragraph, p) => (
                    <p key={p}>
                      {paragraph.map((run, r) =>
                        run.bold ? (
                          <strong key={r} className="font-semibold text-app-text">
                            {run.text}
                          </strong>
                        ) : (
                          <Fragment key={r}>{run.text}</Fragment>
                        ),
                      )}
                    </p>
                  ))}
                </div>
              )}
            </Fragment>
          );
        })}
      </div>
    </InfoScreenFrame>
  );
}
