package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The main jar runs on Android from API level 24: every JDK class and member its class files
 * refer to (read from their constant pools with javap) is one Android has at that level, and
 * the class files are Java 8's.
 */
class AndroidApiTest {
    static final int MIN_SDK = 24;

    /**
     * The API level at which each JDK class and member the main classes use arrived on
     * Android (developer.android.com's "Added in API level"). A class alone stands for using it
     * as a type; a member is "class.name:descriptor". A new use fails the check until it is
     * added here with its level.
     */
    static final Map<String, Integer> ANDROID_API = new TreeMap<>();

    static void api(int level, String... references) {
        for (String r : references) ANDROID_API.put(r, level);
    }

    static {
        api(1, "java/io/File", "java/io/File.getPath:()Ljava/lang/String;", "java/io/FileDescriptor",
                "java/io/FileDescriptor.valid:()Z",
                "java/lang/System.getProperty:(Ljava/lang/String;)Ljava/lang/String;");
        api(1, "java/io/IOException", "java/io/IOException.<init>:(Ljava/lang/String;)V",
                "java/lang/AssertionError", "java/lang/AssertionError.<init>:(Ljava/lang/Object;)V",
                "java/lang/Class", "java/lang/Double", "java/lang/Double.doubleValue:()D",
                "java/lang/Double.isInfinite:(D)Z", "java/lang/Double.isNaN:(D)Z",
                "java/lang/Double.longBitsToDouble:(J)D", "java/lang/Double.valueOf:(D)Ljava/lang/Double;",
                "java/lang/Enum", "java/lang/Enum.<init>:(Ljava/lang/String;I)V",
                "java/lang/Enum.valueOf:(Ljava/lang/Class;Ljava/lang/String;)Ljava/lang/Enum;",
                "java/lang/Error", "java/lang/Float", "java/lang/Float.intBitsToFloat:(I)F",
                "java/lang/IllegalArgumentException", "java/lang/IllegalArgumentException.<init>:(Ljava/lang/String;)V",
                "java/lang/IllegalStateException", "java/lang/IllegalStateException.<init>:(Ljava/lang/String;)V",
                "java/lang/Integer", "java/lang/Integer.intValue:()I",
                "java/lang/Integer.valueOf:(I)Ljava/lang/Integer;", "java/lang/InterruptedException",
                "java/lang/Long", "java/lang/Long.valueOf:(J)Ljava/lang/Long;",
                "java/lang/Math", "java/lang/Math.abs:(D)D", "java/lang/Math.floor:(D)D",
                "java/lang/Object", "java/lang/Object.<init>:()V", "java/lang/Object.clone:()Ljava/lang/Object;",
                "java/lang/OutOfMemoryError", "java/lang/OutOfMemoryError.<init>:(Ljava/lang/String;)V",
                "java/lang/Runnable", "java/lang/RuntimeException", "java/lang/String",
                "java/lang/String.<init>:([C)V", "java/lang/String.charAt:(I)C",
                "java/lang/String.equals:(Ljava/lang/Object;)Z",
                "java/lang/String.format:(Ljava/util/Locale;Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/String;",
                "java/lang/String.indexOf:(I)I", "java/lang/String.length:()I",
                "java/lang/String.trim:()Ljava/lang/String;", "java/lang/String.valueOf:(C)Ljava/lang/String;",
                "java/lang/StringBuilder", "java/lang/StringBuilder.<init>:()V",
                "java/lang/StringBuilder.append:(C)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.append:(D)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.append:(F)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.append:(I)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.append:(J)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.append:(Ljava/lang/Object;)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.append:(Ljava/lang/String;)Ljava/lang/StringBuilder;",
                "java/lang/StringBuilder.toString:()Ljava/lang/String;", "java/lang/System",
                "java/lang/System.arraycopy:(Ljava/lang/Object;ILjava/lang/Object;II)V",
                "java/lang/System.loadLibrary:(Ljava/lang/String;)V", "java/lang/Thread",
                "java/lang/Thread.<init>:(Ljava/lang/Runnable;Ljava/lang/String;)V",
                "java/lang/Thread.setDaemon:(Z)V", "java/lang/Thread.start:()V", "java/lang/Throwable",
                "java/lang/ref/PhantomReference",
                "java/lang/ref/PhantomReference.<init>:(Ljava/lang/Object;Ljava/lang/ref/ReferenceQueue;)V",
                "java/lang/ref/Reference", "java/lang/ref/Reference.clear:()V", "java/lang/ref/ReferenceQueue",
                "java/lang/ref/ReferenceQueue.<init>:()V",
                "java/lang/ref/ReferenceQueue.poll:()Ljava/lang/ref/Reference;",
                "java/lang/ref/ReferenceQueue.remove:()Ljava/lang/ref/Reference;",
                "java/nio/charset/Charset",
                "java/nio/charset/Charset.forName:(Ljava/lang/String;)Ljava/nio/charset/Charset;",
                "java/util/ArrayList", "java/util/ArrayList.<init>:(I)V", "java/util/Calendar",
                "java/util/Collections", "java/util/Collections.emptyList:()Ljava/util/List;",
                "java/util/Collections.synchronizedSet:(Ljava/util/Set;)Ljava/util/Set;",
                "java/util/Collections.unmodifiableList:(Ljava/util/List;)Ljava/util/List;",
                "java/util/Collections.unmodifiableMap:(Ljava/util/Map;)Ljava/util/Map;",
                "java/util/GregorianCalendar", "java/util/GregorianCalendar.<init>:(Ljava/util/TimeZone;)V",
                "java/util/GregorianCalendar.clear:()V", "java/util/GregorianCalendar.getTimeInMillis:()J",
                "java/util/GregorianCalendar.set:(II)V", "java/util/GregorianCalendar.set:(IIIIII)V",
                "java/util/GregorianCalendar.setLenient:(Z)V", "java/util/HashMap", "java/util/HashMap.<init>:()V",
                "java/util/HashSet", "java/util/HashSet.<init>:()V", "java/util/List",
                "java/util/List.add:(Ljava/lang/Object;)Z", "java/util/Locale", "java/util/Map",
                "java/util/Map.get:(Ljava/lang/Object;)Ljava/lang/Object;",
                "java/util/Map.put:(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;",
                "java/util/Set", "java/util/Set.add:(Ljava/lang/Object;)Z",
                "java/util/Set.remove:(Ljava/lang/Object;)Z", "java/util/TimeZone",
                "java/util/TimeZone.getDefault:()Ljava/util/TimeZone;",
                "java/util/TimeZone.getTimeZone:(Ljava/lang/String;)Ljava/util/TimeZone;",
                "java/util/concurrent/atomic/AtomicInteger", "java/util/concurrent/atomic/AtomicInteger.<init>:()V",
                "java/util/concurrent/atomic/AtomicInteger.decrementAndGet:()I",
                "java/util/concurrent/atomic/AtomicInteger.get:()I",
                "java/util/concurrent/atomic/AtomicInteger.incrementAndGet:()I");
        // Dates, GPS times and character codes of the byte and text calls.
        api(1, "java/lang/Double.isInfinite:()Z", "java/lang/Double.isNaN:()Z",
                "java/lang/Integer.parseInt:(Ljava/lang/String;)I", "java/lang/Long.longValue:()J",
                "java/lang/Math.abs:(I)I", "java/lang/Math.round:(D)J",
                "java/lang/String.substring:(II)Ljava/lang/String;", "java/util/ArrayList.<init>:()V",
                "java/util/Date", "java/util/Date.<init>:(J)V",
                "java/util/GregorianCalendar.<init>:(Ljava/util/TimeZone;Ljava/util/Locale;)V",
                "java/util/GregorianCalendar.get:(I)I",
                "java/util/GregorianCalendar.setGregorianChange:(Ljava/util/Date;)V",
                "java/util/GregorianCalendar.setTimeInMillis:(J)V",
                "java/util/List.toArray:([Ljava/lang/Object;)[Ljava/lang/Object;");
        // ExifAttributes, streams and descriptors read up to the image data.
        api(1, "java/io/FileInputStream", "java/io/FileInputStream.<init>:(Ljava/io/FileDescriptor;)V",
                "java/io/FileInputStream.<init>:(Ljava/lang/String;)V",
                "java/io/FileInputStream.getChannel:()Ljava/nio/channels/FileChannel;",
                "java/io/IOException.getMessage:()Ljava/lang/String;", "java/io/InputStream",
                "java/io/InputStream.<init>:()V", "java/io/InputStream.close:()V",
                "java/io/InputStream.read:()I", "java/io/InputStream.read:([BII)I",
                "java/lang/Deprecated",
                "java/lang/Double.parseDouble:(Ljava/lang/String;)D",
                "java/lang/Double.toString:(D)Ljava/lang/String;",
                "java/lang/Integer.parseInt:(Ljava/lang/String;)I",
                "java/lang/Long.parseLong:(Ljava/lang/String;)J", "java/lang/Math.min:(II)I",
                "java/lang/NumberFormatException", "java/lang/String.hashCode:()I",
                "java/lang/String.replace:(CC)Ljava/lang/String;",
                "java/lang/String.split:(Ljava/lang/String;I)[Ljava/lang/String;",
                "java/lang/String.startsWith:(Ljava/lang/String;)Z",
                "java/lang/String.substring:(II)Ljava/lang/String;",
                "java/lang/UnsupportedOperationException",
                "java/lang/UnsupportedOperationException.<init>:(Ljava/lang/String;)V",
                "java/nio/ByteBuffer", "java/nio/ByteBuffer.wrap:([BII)Ljava/nio/ByteBuffer;",
                "java/nio/channels/FileChannel",
                "java/nio/channels/FileChannel.read:(Ljava/nio/ByteBuffer;J)I", "java/util/Iterator",
                "java/util/Iterator.hasNext:()Z", "java/util/Iterator.next:()Ljava/lang/Object;",
                "java/util/LinkedHashMap", "java/util/LinkedHashMap.<init>:()V", "java/util/Map$Entry",
                "java/util/Map$Entry.getKey:()Ljava/lang/Object;",
                "java/util/Map$Entry.getValue:()Ljava/lang/Object;", "java/util/Map.clear:()V",
                "java/util/Map.containsKey:(Ljava/lang/Object;)Z", "java/util/Map.entrySet:()Ljava/util/Set;",
                "java/util/Map.isEmpty:()Z",
                "java/util/Set.iterator:()Ljava/util/Iterator;");
        // ExifScan: its slots and its one array of entries.
        api(1, "java/lang/IndexOutOfBoundsException",
                "java/lang/IndexOutOfBoundsException.<init>:(Ljava/lang/String;)V",
                "java/lang/Math.max:(II)I", "java/lang/Math.max:(JJ)J",
                "java/util/ConcurrentModificationException",
                "java/util/ConcurrentModificationException.<init>:(Ljava/lang/String;)V",
                "java/util/List.iterator:()Ljava/util/Iterator;", "java/util/List.size:()I");
        api(9, "java/util/Arrays", "java/util/Arrays.copyOf:([BI)[B", "java/util/Arrays.copyOf:([II)[I");
        api(9, "java/lang/String.<init>:([BLjava/nio/charset/Charset;)V");
        api(9, "java/lang/String.<init>:([BIILjava/nio/charset/Charset;)V",
                "java/lang/String.getBytes:(Ljava/nio/charset/Charset;)[B", "java/lang/String.isEmpty:()Z",
                "java/util/Locale.ROOT:Ljava/util/Locale;");
        api(19, "java/lang/AutoCloseable", "java/util/Objects",
                "java/util/Objects.requireNonNull:(Ljava/lang/Object;Ljava/lang/String;)Ljava/lang/Object;",
                "java/lang/Throwable.addSuppressed:(Ljava/lang/Throwable;)V");
        // What the older ExifReader and ExifEditor used, kept here so that the check is seen
        // to refuse them: Android has them only from these levels.
        api(26, "java/nio/file/Path", "java/lang/String.join:(Ljava/lang/CharSequence;[Ljava/lang/CharSequence;)Ljava/lang/String;",
                "java/time/Instant", "java/lang/invoke/LambdaMetafactory");
        api(28, "java/lang/ref/Reference.reachabilityFence:(Ljava/lang/Object;)V");
        api(30, "java/util/List.of:()Ljava/util/List;");
        api(33, "java/lang/ref/Cleaner", "java/lang/ref/Cleaner.create:()Ljava/lang/ref/Cleaner;");
    }

    static final Pattern POOL_ENTRY = Pattern.compile(
            "^\\s*#\\d+ = (Class|Fieldref|Methodref|InterfaceMethodref)\\s+\\S+\\s+// (.*)$");
    static final Pattern TYPE_IN_DESCRIPTOR = Pattern.compile("L((?:java|javax)/[A-Za-z0-9_/$]+);");

    static Map<String, TreeSet<String>> usedBy = new TreeMap<>(); // reference -> classes using it
    static Map<String, Integer> majorVersions = new TreeMap<>();

    @BeforeAll
    static void readTheMainClasses() throws Exception {
        String jar = System.getProperty("imagelib.mainJar");
        String javap = System.getProperty("imagelib.javap");
        if (jar == null || javap == null) fail("imagelib.mainJar and imagelib.javap must be set");
        List<String> classes = new ArrayList<>();
        try (ZipFile zip = new ZipFile(jar)) {
            zip.stream().map(e -> e.getName()).filter(n -> n.endsWith(".class"))
                    .forEach(n -> classes.add(n.substring(0, n.length() - 6).replace('/', '.')));
        }
        assertTrue(classes.contains("com.quorvel.imagelib.ExifReader"), "the jar holds the API: " + classes);
        List<String> command = new ArrayList<>(List.of(javap, "-v", "-p", "-cp", jar));
        command.addAll(classes);
        Process p;
        try {
            p = new ProcessBuilder(command).redirectErrorStream(true).start();
        } catch (IOException e) {
            fail("cannot run javap (" + javap + "): " + e.getMessage());
            return;
        }
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(120, TimeUnit.SECONDS));
        assertEquals(0, p.exitValue(), out);
        String current = null;
        for (String line : out.split("\n")) {
            if (line.startsWith("Classfile ")) {
                current = line.substring(line.lastIndexOf('/') + 1);
            }
            Matcher major = Pattern.compile("^\\s*major version: (\\d+)").matcher(line);
            if (major.find()) majorVersions.put(current, Integer.parseInt(major.group(1)));
            Matcher m = POOL_ENTRY.matcher(line);
            if (m.find()) {
                note(m.group(1), m.group(2).replace("\"", ""), current);
            }
            Matcher t = TYPE_IN_DESCRIPTOR.matcher(line);
            while (t.find()) use(t.group(1), current);
        }
        assertFalse(usedBy.isEmpty(), "javap printed no constant pool:\n" + out);
    }

    /** A constant-pool entry: a JDK class or member, or one of the library's own classes. */
    static void note(String kind, String reference, String where) throws ClassNotFoundException {
        int dot = reference.indexOf('.');
        String owner = dot < 0 ? reference : reference.substring(0, dot);
        if (owner.startsWith("[")) {
            // An array's clone() is Object's; its element type is noted on its own.
            if (dot >= 0) use("java/lang/Object" + reference.substring(dot), where);
            return;
        }
        if (owner.startsWith("java/") || owner.startsWith("javax/")) {
            use(reference, where);
        } else if (dot >= 0 && !kind.equals("Class")) {
            // A member the library's class inherits from a JDK class (Reference.clear of a
            // PhantomReference subclass) is that JDK class's member.
            String inherited = inheritedFromJdk(owner.replace('/', '.'), reference.substring(dot + 1));
            if (inherited != null) use(inherited + reference.substring(dot), where);
        }
    }

    static void use(String reference, String where) {
        usedBy.computeIfAbsent(reference.replace("\"", ""), k -> new TreeSet<>()).add(where);
    }

    /** The JDK class that declares a member that the library's class does not, or null. */
    static String inheritedFromJdk(String className, String member) throws ClassNotFoundException {
        String name = member.substring(0, member.indexOf(':'));
        Class<?> c = Class.forName(className, false, AndroidApiTest.class.getClassLoader());
        while (c != null && !c.getName().startsWith("java.")) {
            if (declares(c, name)) return null;
            c = c.getSuperclass();
        }
        // The JDK class up the chain that declares it, as Android's documentation lists it.
        while (c != null && !declares(c, name)) c = c.getSuperclass();
        return c == null ? null : c.getName().replace('.', '/');
    }

    static boolean declares(Class<?> c, String name) {
        if (name.equals("<init>") || name.equals("<clinit>")) return true;
        for (Method m : c.getDeclaredMethods()) if (m.getName().equals(name)) return true;
        for (Field f : c.getDeclaredFields()) if (f.getName().equals(name)) return true;
        for (Constructor<?> k : c.getDeclaredConstructors()) if (k.getName().equals(name)) return true;
        return false;
    }

    @Test
    void everyJdkClassAndMemberTheMainClassesUseIsOnAndroidAtApi24() {
        List<String> problems = new ArrayList<>();
        for (Map.Entry<String, TreeSet<String>> e : usedBy.entrySet()) {
            Integer level = ANDROID_API.get(e.getKey());
            if (level == null) {
                problems.add("not in the list (find its Android API level and add it): " + e.getKey()
                        + " used by " + e.getValue());
            } else if (level > MIN_SDK) {
                problems.add("API level " + level + ": " + e.getKey() + " used by " + e.getValue());
            }
        }
        assertEquals(List.of(), problems);
        assertTrue(usedBy.containsKey("java/lang/ref/PhantomReference"), "the collector's way in is seen");
        assertTrue(usedBy.containsKey("java/lang/ref/Reference.clear:()V"), "inherited members are seen");
    }

    @Test
    void theClassFilesAreJava8s() {
        assertFalse(majorVersions.isEmpty());
        majorVersions.forEach((file, major) -> assertEquals(52, major, file));
    }

    @Test
    void theCheckRefusesWhatTheOlderClassesUsed() throws Exception {
        // The list marks each above API 24, so a use of any would fail the check above.
        for (String old : List.of("java/lang/ref/Cleaner", "java/lang/ref/Reference.reachabilityFence:(Ljava/lang/Object;)V",
                "java/nio/file/Path", "java/util/List.of:()Ljava/util/List;")) {
            assertTrue(ANDROID_API.get(old) > MIN_SDK, old);
            assertFalse(usedBy.containsKey(old), old + " is used by the main classes");
        }
        assertTrue(Files.exists(Path.of(System.getProperty("imagelib.mainJar"))));
    }
}
