// Stands in for the shell's HTTP fetch in tests: the request goes to the page's own fetch (and so
// to MSW); a request that gets no answer rejects with a text, as the shell does.
import { File as NodeFile } from 'node:buffer';
import { MultipartForm, type ShellRequestInit } from '../../native/http';

// The test page's File comes from jsdom, which Node's fetch does not read; rebuild the form
// with Node's own files so the parts arrive as the web view would send them.
async function nodeForm(form: MultipartForm): Promise<FormData> {
  const probe = await new Request('http://127.0.0.1/', { method: 'POST', body: new URLSearchParams('a=b') }).formData();
  const NodeFormData = probe.constructor as typeof FormData;
  const out = new NodeFormData();
  for (const part of form.parts) {
    if ('value' in part) out.append(part.name, part.value);
    else {
      const bytes = part.data instanceof Blob ? await part.data.arrayBuffer() : (part.data as Uint8Array<ArrayBuffer>);
      out.append(part.name, new NodeFile([bytes], part.fileName, { type: part.type }) as unknown as File);
    }
  }
  return out;
}

export async function shellFetchPassThrough(input: string | URL | Request, init?: ShellRequestInit): Promise<Response> {
  const form = init?.body instanceof FormData ? MultipartForm.from(init.body) : init?.body;
  const body = form instanceof MultipartForm ? await nodeForm(form) : form;
  try {
    return await globalThis.fetch(input, { ...init, body });
  } catch {
    throw 'error sending request: connection refused';
  }
}
