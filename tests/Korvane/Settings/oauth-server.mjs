// An OAuth authorization server over HTTPS for the browser sign-in tests:
//   node oauth-server.mjs <node_modules folder> <key.pem> <cert.pem>
// Prints its address once it listens; stops when standard input closes.
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, key, cert] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'index.js'));
const { OAuth2Server } = require('oauth2-mock-server');

const server = new OAuth2Server(key, cert);
await server.issuer.keys.generate('RS256');
await server.start(0, '127.0.0.1');
console.log(server.issuer.url);
process.stdin.on('end', async () => { await server.stop(); process.exit(0); });
process.stdin.resume();
