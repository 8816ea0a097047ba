// The teacher on another device, on the official web SDK: renames five tasks of a board at once
// through the "taken" callable, so the board's signal document moves on five times in a burst.
//
// Environment: KORVANE_BACKEND_PORT, KORVANE_PROJECT, KORVANE_TENANT_ID, KORVANE_TENANT_KEY,
// KORVANE_USER_EMAIL, KORVANE_USER_PASSWORD, KORVANE_BOARD, KORVANE_TASKS (comma-separated),
// KORVANE_SUFFIX (added to each title).

import { initializeApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, signInWithEmailAndPassword } from 'firebase/auth';
import { connectFunctionsEmulator, getFunctions, httpsCallable } from 'firebase/functions';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const port = Number(env('KORVANE_BACKEND_PORT'));
const app = initializeApp({ apiKey: 'second-client', projectId: env('KORVANE_PROJECT'), appId: '1:1:web:second-client' });
const auth = getAuth(app);
auth.tenantId = env('KORVANE_TENANT_ID');
connectAuthEmulator(auth, `http://127.0.0.1:${port}`, { disableWarnings: true });
const functions = getFunctions(app, 'europe-west1');
connectFunctionsEmulator(functions, '127.0.0.1', port);
const taken = httpsCallable(functions, 'taken', { timeout: 120000 });

await signInWithEmailAndPassword(auth, env('KORVANE_USER_EMAIL'), env('KORVANE_USER_PASSWORD'));
const board = env('KORVANE_BOARD');
const suffix = env('KORVANE_SUFFIX');
// Read first, so every rename starts from the stored title.
const read = await taken({ tenantId: env('KORVANE_TENANT_KEY'), env: 'production', language: 'nl', action: 'board', boardId: board });
const titles = new Map(read.data.tasks.map((task) => [task.id, task.title]));
const started = Date.now();
await Promise.all(env('KORVANE_TASKS').split(',').map((id) => {
  if (!titles.has(id)) throw new Error(`no task ${id} on ${board}`);
  return taken({
    tenantId: env('KORVANE_TENANT_KEY'), env: 'production', language: 'nl', action: 'saveTask',
    boardId: board, taskId: id, task: { title: titles.get(id) + suffix },
  });
}));
console.log(`ok ${Date.now() - started} ms`);
process.exit(0);
