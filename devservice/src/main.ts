// Local stand-in for the product's web service and the streaming speech service.
//
//   npm start -- [--host 127.0.0.1] [--port 8787 | --port 0] [--snapshot FILE] [--seed demo]
//                [--support-address ADDRESS] [--allow-origin ORIGIN]... [--exit-with-stdin]
//
// --exit-with-stdin: stop when standard input ends, so a test run that dies (killed on a timeout)
// takes its service with it instead of leaving the port taken.
// Environment: DEVSERVICE_HOST, DEVSERVICE_PORT, DEVSERVICE_SNAPSHOT, DEVSERVICE_SEED.
// API under /api, socket at /v1/listen, loopback-only control API under /__control.
// Once listening it prints "devservice listening on http://HOST:PORT" (with --port 0 the port
// is the one the system chose). Sign-in codes are printed as "[outbox] ..." lines.
import { buildService } from './app.ts';
import type { Options } from './context.ts';
import { seedDemo } from './seed.ts';

function parseArgs(argv: string[]): Options & { exitWithStdin: boolean } {
  const env = process.env;
  const opts: Options & { exitWithStdin: boolean } = {
    exitWithStdin: false,
    host: env.DEVSERVICE_HOST || '127.0.0.1',
    port: Number(env.DEVSERVICE_PORT ?? 8787),
    snapshot: env.DEVSERVICE_SNAPSHOT || null,
    seed: env.DEVSERVICE_SEED === 'demo' ? 'demo' : null,
    supportAddress: env.DEVSERVICE_SUPPORT_ADDRESS || 'support@zorpavello.test',
    extraOrigins: [],
    streamIdleMs: 10_000,
    log: (line) => console.log(line),
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i] as string;
    const [flag, inline] = arg.startsWith('--') && arg.includes('=') ? [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)] : [arg, undefined];
    const value = () => {
      const v = inline ?? argv[++i];
      if (v === undefined) throw new Error(`${flag} needs a value`);
      return v;
    };
    switch (flag) {
      case '--host':
        opts.host = value();
        break;
      case '--port':
        opts.port = Number(value());
        break;
      case '--snapshot':
        opts.snapshot = value();
        break;
      case '--seed': {
        const v = value();
        if (v !== 'demo') throw new Error('--seed takes "demo"');
        opts.seed = 'demo';
        break;
      }
      case '--support-address':
        opts.supportAddress = value();
        break;
      case '--allow-origin':
        opts.extraOrigins.push(value());
        break;
      case '--exit-with-stdin':
        opts.exitWithStdin = true;
        break;
      default:
        throw new Error(`unknown argument ${arg}`);
    }
  }
  if (!Number.isInteger(opts.port) || opts.port < 0 || opts.port > 65535) throw new Error('--port must be 0 to 65535');
  return opts;
}

async function main(): Promise<void> {
  let options: ReturnType<typeof parseArgs>;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(`devservice: ${(e as Error).message}`);
    process.exit(2);
  }
  const service = await buildService(options);
  const origin = await service.listen();
  if (options.seed === 'demo') for (const line of seedDemo(service.ctx)) console.log(line);
  console.log(`devservice listening on ${origin} (api ${origin}/api, stream ws${origin.slice(4)}/v1/listen, control ${origin}/__control)`);
  const stop = async () => {
    await service.close();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  if (options.exitWithStdin) process.stdin.on('end', () => void stop()).resume();
}

void main();
